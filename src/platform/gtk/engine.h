// The engine settings the program's web views run with. The benchmarks' floors use them too, so
// that a floor measures the same engine as the program.

#pragma once

#include <webkit2/webkit2.h>

namespace zelto::platform::gtk {

// The engine's environment, set before GTK or WebKit starts a thread; the engine's processes
// inherit it. A choice the user made stands.
inline void prepare_engine_environment() {
  // The web processes run sandboxed, where GIO takes itself for a sandboxed app and builds its
  // power-profile monitor on the desktop portal with a blocking call at the process's start: a
  // portal that never answers holds up every page by the bus's 25 s time-out. The monitor that
  // asks the power-profiles service directly starts without waiting.
  g_setenv("GIO_USE_POWER_PROFILE_MONITOR", "dbus", FALSE);
  // WebKit's memory-pressure monitor in the UI process reads the system's memory every few seconds
  // and hands each reading to every web process, which wakes them all, also with nothing on the
  // screen. Without it each web process still checks its own memory on its own schedule (every
  // 30 s) and frees what it can when it grows; what goes is the reaction to the whole system
  // running short of memory.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
}

// Applied to the one web context every window shares.
inline void configure_engine(WebKitWebContext* context) {
  // The dashboard shows remote pages; their web process runs in bubblewrap's sandbox.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

// Settings for a view of a built-in page; a new reference.
inline WebKitSettings* builtin_page_settings() {
  // A built-in page is small and plain. Drawn without the GPU compositor, its first show has the
  // page at once; the compositor's start kept it empty for about a second.
  return webkit_settings_new_with_settings("hardware-acceleration-policy",
                                           WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
}

}  // namespace zelto::platform::gtk
