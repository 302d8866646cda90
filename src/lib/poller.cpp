#include "lib/poller.h"

#include <new>
#include <optional>
#include <string>

#include "lib/dashboard.h"
#include "lib/heap.h"
#include "lib/manifest.h"
#include "lib/poll_outcome.h"
#include "lib/popover.h"
#include "lib/service.h"
#include "lib/shared.h"
#include "lib/tray_icon.h"
#include "lib/view.h"
#include "platform/platform.h"

namespace zelto {
namespace {

Status fetch_overview(const Status& prev) {
  const auto cookie_url = service_url("/dashboard/");
  if (!cookie_url) return unreachable_status(prev);
  const auto cookies = platform::cookie_header(cookie_url->href());
  if (!cookies) return unreachable_status(prev);

  const auto overview = service_url("/dashboard/api/zelto/overview");
  if (!overview) return unreachable_status(prev);
  const HttpResult result =
      http_get(*shared().client, overview->href(),
               {{"accept", "application/json"}, {"cookie", *cookies}}, kMaxOverview);
  return poll_outcome(result, prev);
}

bool popover_visible() {
  return platform::window_exists(kPopoverLabel) &&
         platform::is_visible(kPopoverLabel).value_or(false);
}

}  // namespace

Status fetch_status(const Status& prev) {
  if (!platform::window_exists(kPopoverLabel)) return prev;
  try {
    return fetch_overview(prev);
  } catch (const std::bad_alloc&) {
    return unreachable_status(prev);
  }
}

std::chrono::milliseconds poll_cycle(bool& first, const PollSchedule& schedule) {
  Shared& s = shared();
  const Status prev = s.status.get();
  Status next = fetch_status(prev);
  if (s.settings.get().sample && next.state == State::no_inverter) {
    next = mark_sample(derive_status(sample_overview()));
  }
  const Status old = s.status.get();
  s.status.set(next);

  const Settings settings = s.settings.get();
  std::optional<Notification> notice;
  if (settings.notify_power) notice = power_notification(old, next);
  const Prompt prompt = poll_prompt(first, prev, next, settings.asked_login_item);
  first = false;
  const bool visible = popover_visible();
  // An answer that changes nothing leaves the desktop alone: the tooltip is the one set last
  // time, and a hidden page is sent the View anew as it is shown. A visible page still gets it,
  // for what may have changed beside the answer.
  if (next != old || notice || prompt != Prompt::none || visible) {
    // What the answer changes on the desktop, in one visit to the UI thread, without waiting
    // for it: each visit wakes the UI thread, and each wait the poller once more.
    platform::post([next, notice, prompt] {
      set_tray_tooltip(next.tooltip);
      if (notice) platform::notify(notice->title, notice->body);
      emit_state();
      switch (prompt) {
        case Prompt::sign_in:
          open_dashboard("/dashboard/login");
          break;
        case Prompt::welcome:
          show_popover();
          break;
        case Prompt::none:
          break;
      }
    });
  }
  return visible ? schedule.open : schedule.hidden;
}

std::chrono::milliseconds poll_interval(const PollSchedule& schedule) {
  return popover_visible() ? schedule.open : schedule.hidden;
}

void poll_loop(PollSchedule schedule) {
  bool first = true;
  for (;;) {
    std::chrono::milliseconds interval{};
    try {
      interval = poll_cycle(first, schedule);
    } catch (const std::bad_alloc&) {
      // Memory ran out on the way; the next cycle starts afresh.
    }
    if (interval.count() == 0) interval = poll_interval(schedule);
    // Here, on a thread that is awake anyway: what the cycle freed goes back before the wait.
    release_free_heap();
    // Fixed when the wait begins: showing the popover meanwhile wakes the poller instead.
    shared().wake.wait_for(interval);
  }
}

}  // namespace zelto
