#include "platform/win32/web_recovery.h"

namespace zelto::platform::win32 {

ProcessFailure process_failure_kind(int web_view_kind) {
  // COREWEBVIEW2_PROCESS_FAILED_KIND: 0 browser exited, 1 render process exited, 2 render process
  // unresponsive, 3 frame render process exited; the rest are helper processes.
  switch (web_view_kind) {
    case 0:
      return ProcessFailure::browser;
    case 1:
      return ProcessFailure::renderer;
    case 2:
      return ProcessFailure::unresponsive;
    case 3:
      return ProcessFailure::frame;
    default:
      return ProcessFailure::helper;
  }
}

std::size_t FailureLog::note(std::chrono::steady_clock::time_point now) {
  while (!times_.empty() && now - times_.front() >= kFailureSpan) times_.pop_front();
  times_.push_back(now);
  return times_.size();
}

Recovery recover(ProcessFailure kind, bool handling, FailureLog& log,
                 std::chrono::steady_clock::time_point now) {
  switch (kind) {
    case ProcessFailure::frame:
    case ProcessFailure::helper:
      return Recovery::nothing;
    case ProcessFailure::renderer:
    case ProcessFailure::unresponsive:
    case ProcessFailure::browser:
      break;
  }
  // Every web view of a dead browser hears of it, and a hung renderer is reported again while it
  // hangs: one recovery per failure.
  if (handling) return Recovery::nothing;
  // A page that always crashes would otherwise reload for ever.
  if (log.note(now) > kRecoveriesPerSpan) return Recovery::give_up;
  return kind == ProcessFailure::browser ? Recovery::recreate : Recovery::reload;
}

std::optional<std::chrono::milliseconds> retry_delay(std::size_t failures) {
  if (failures == 0 || failures >= kCreationAttempts) return std::nullopt;
  // 0.5 s, 1 s, 2 s: a browser process of a previous run that still holds the profile is gone
  // within that.
  return std::chrono::milliseconds(500) * (1u << (failures - 1));
}

}  // namespace zelto::platform::win32
