#pragma once

#include <chrono>

#include "status/status.h"

namespace zelto {

// Raises the poller's wake-up signal; never blocks.
void wake_poller();

// Asks the service for the home's state; every failure becomes a status.
Status fetch_status(const Status& prev);

// One cycle: fetch, store, tooltip, notification, broadcast, prompts. `first` is cleared. The
// wait until the next cycle.
std::chrono::milliseconds poll_cycle(bool& first);

// 10 seconds while the popover shows, 30 otherwise.
std::chrono::milliseconds poll_interval();

// The poller's body: runs for the life of the program.
[[noreturn]] void poll_loop();

}  // namespace zelto
