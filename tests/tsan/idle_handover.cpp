// Linked into the desktop shell in the ThreadSanitizer build only, in place of the shell's own
// calls of the GLib functions below (the linker's --wrap; GLib's and GTK's own calls stay as they
// are). Work handed from another thread to the UI thread goes through one of them, whose locking
// inside GLib (bare futexes) the sanitizer cannot see; without this every such handover reads as
// a race between the thread that built the work and the UI thread that runs it. The wrappers
// tell it what GLib guarantees: everything before the call happens before the callback and the
// destroy notify.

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

Handover* hand_over(SourceFunc function, void* data, DestroyNotify notify) {
  auto* h = new Handover{function, data, notify};
  __tsan_release(h);
  return h;
}

}  // namespace

extern "C" {

unsigned __real_g_idle_add_full(int priority, SourceFunc function, void* data,
                                DestroyNotify notify);
void __real_g_main_context_invoke_full(void* context, int priority, SourceFunc function, void* data,
                                       DestroyNotify notify);

unsigned __wrap_g_idle_add_full(int priority, SourceFunc function, void* data,
                                DestroyNotify notify) {
  return __real_g_idle_add_full(priority, run, hand_over(function, data, notify), destroy);
}

unsigned __wrap_g_idle_add(SourceFunc function, void* data) {
  constexpr int default_idle_priority = 200;  // G_PRIORITY_DEFAULT_IDLE, as g_idle_add uses
  return __real_g_idle_add_full(default_idle_priority, run, hand_over(function, data, nullptr),
                                destroy);
}

void __wrap_g_main_context_invoke_full(void* context, int priority, SourceFunc function, void* data,
                                       DestroyNotify notify) {
  __real_g_main_context_invoke_full(context, priority, run, hand_over(function, data, notify),
                                    destroy);
}

}  // extern "C"
