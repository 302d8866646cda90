#pragma once

#include <chrono>

#include "status/status.h"

namespace zelto {

// Asks the service for the home's state; every failure becomes a status.
Status fetch_status(const Status& prev);

// One cycle: fetch, store, tooltip, notification, broadcast, prompts. `first` is cleared.
void poll_cycle(bool& first);

// 10 seconds while the popover shows, 30 otherwise.
std::chrono::milliseconds poll_interval();

// The poller's body: runs for the life of the program.
[[noreturn]] void poll_loop();

}  // namespace zelto
