// Linked into the desktop shell in the ThreadSanitizer build only. The script engine's concurrent
// collector stops the UI thread with a signal to scan its stack; under the sanitizer, which
// defers signals to its own points of delivery, that handshake can stall both threads for good
// (seen with the bridge's megabyte messages, which start a collection each). Collecting on the
// UI thread itself needs no such stop. Set before the engine starts; a choice made outside stands.

#include <cstdlib>

namespace {

[[maybe_unused]] const bool collector_on_the_ui_thread = [] {
  setenv("JSC_useConcurrentGC", "0", 0);
  return true;
}();

}  // namespace
