// Linked into the desktop shell in the ThreadSanitizer build only, in place of the shell's own
// calls of g_idle_add_full (the linker's --wrap; GLib's and GTK's calls stay as they are). Work
// handed from another
// thread to the UI thread goes through g_idle_add_full, whose locking inside GLib (bare futexes)
// the sanitizer cannot see; without this every such handover reads as a race between the
// thread that built the work and the UI thread that runs it. This wrapper tells it what GLib
// guarantees: everything before the call happens before the callback and the destroy notify.

#include <sanitizer/tsan_interface.h>

namespace {

using SourceFunc = int (*)(void*);
using DestroyNotify = void (*)(void*);

struct Handover {
  SourceFunc function;
  void* data;
  DestroyNotify notify;
};

int run(void* p) {
  auto* h = static_cast<Handover*>(p);
  __tsan_acquire(h);
  return h->function(h->data);
}

void destroy(void* p) {
  auto* h = static_cast<Handover*>(p);
  __tsan_acquire(h);
  if (h->notify) h->notify(h->data);
  delete h;
}

}  // namespace

extern "C" unsigned __real_g_idle_add_full(int priority, SourceFunc function, void* data,
                                           DestroyNotify notify);

extern "C" unsigned __wrap_g_idle_add_full(int priority, SourceFunc function, void* data,
                                           DestroyNotify notify) {
  auto* h = new Handover{function, data, notify};
  __tsan_release(h);
  return __real_g_idle_add_full(priority, run, h, destroy);
}
