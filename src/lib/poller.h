#pragma once

#include <chrono>

#include "status/status.h"

namespace zelto {

// Asks the service for the home's state; every failure becomes a status.
Status fetch_status(const Status& prev);

// How often the poller asks and how long one request may take. The defaults are the program's;
// tests hand shorter ones so that they need not wait out real polls.
struct PollSchedule {
  std::chrono::milliseconds hidden = std::chrono::seconds(30);
  std::chrono::milliseconds open = std::chrono::seconds(10);  // while the popover shows
  std::chrono::milliseconds request_limit = std::chrono::seconds(20);
};

// One cycle: fetch, store, then tooltip, notification, broadcast and prompts, posted to the UI
// thread; left out when the cycle changes nothing there: the same answer, nothing to bring up,
// and the popover hidden. `first` is cleared. The wait until the next cycle.
std::chrono::milliseconds poll_cycle(bool& first, const PollSchedule& schedule = {});

// `schedule.open` while the popover shows, `schedule.hidden` otherwise.
std::chrono::milliseconds poll_interval(const PollSchedule& schedule);

// The poller's body: runs for the life of the program.
[[noreturn]] void poll_loop(PollSchedule schedule);

}  // namespace zelto
