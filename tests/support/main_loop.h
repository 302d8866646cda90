#pragma once

// Waiting inside a test that runs on the thread of the default main context.

#include <glib.h>

#include <chrono>
#include <functional>

namespace zelto::testing {

// Iterates the default main context until `done` holds; false after `timeout`. It never blocks
// for long, so `done` is looked at again also when it depends on nothing the loop hears of.
inline bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const guint wake = g_timeout_add(
        20, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    if (GSource* source = g_main_context_find_source_by_id(nullptr, wake)) {
      g_source_destroy(source);
    }
  }
  return true;
}

}  // namespace zelto::testing
