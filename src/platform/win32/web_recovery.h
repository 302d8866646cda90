#pragma once

// What the host does when a web view's process fails or a web view cannot be made: the decisions
// alone, with the clock handed in, so that they can be tested without a runtime.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace zelto::platform::win32 {

// The kinds of process failure the host tells apart, from the web view's own numbering.
enum class ProcessFailure {
  browser,       // the browser process ended: every web view of the environment is dead
  renderer,      // the page's renderer ended: the view shows nothing until it loads again
  unresponsive,  // the page's renderer hangs: only a load gets it going again
  frame,         // a frame's renderer ended; the page itself still runs
  helper,        // a GPU, utility or other helper process: the browser starts another itself
};
ProcessFailure process_failure_kind(int web_view_kind);

enum class Recovery {
  nothing,   // the runtime recovers, or this failure is being handled already
  reload,    // load the window's page again
  recreate,  // make the environment and every window's web view anew, and load their pages
  give_up,   // failing again and again: stop trying
};

// Failures within this long count as one run of them.
inline constexpr std::chrono::seconds kFailureSpan{60};
// Recoveries allowed within the span; the next failure gives up.
inline constexpr std::size_t kRecoveriesPerSpan = 3;

// The failures of one kind lately: a window's renderer's, or the browser's.
class FailureLog {
 public:
  // Notes a failure at `now`; how many there were within kFailureSpan, this one included.
  std::size_t note(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> times_;
};

// What a failure calls for. `handling`: a recovery for an earlier report of the same failure is
// still under way (a reload not started yet; the dead environment being made anew), which this
// report is part of. A failure that is not such a report is noted in `log`, the log of its kind,
// at `now`.
Recovery recover(ProcessFailure kind, bool handling, FailureLog& log,
                 std::chrono::steady_clock::time_point now);

// Making the environment or a web view failed `failures` times in a row: how long to wait before
// the next try, or nullopt to give up.
std::optional<std::chrono::milliseconds> retry_delay(std::size_t failures);
inline constexpr std::size_t kCreationAttempts = 4;

}  // namespace zelto::platform::win32
