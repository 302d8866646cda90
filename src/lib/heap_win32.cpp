#include <windows.h>

#include "lib/heap.h"

namespace zelto {

void release_free_heap() {
  // The process heap decommits free pages over its threshold; this also merges the free blocks.
  HeapCompact(GetProcessHeap(), 0);
}

}  // namespace zelto
