#include <malloc.h>

#include "lib/heap.h"

namespace zelto {

void release_free_heap() {
  // Every arena, the other threads' too.
  malloc_trim(0);
}

}  // namespace zelto
