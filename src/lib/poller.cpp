#include "lib/poller.h"

#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/dashboard.h"
#include "lib/manifest.h"
#include "lib/popover.h"
#include "lib/service.h"
#include "lib/shared.h"
#include "lib/tray.h"
#include "lib/view.h"
#include "platform/platform.h"

namespace zelto {
namespace {

// A real overview is a few KiB and grows by a line per alert; 1 MiB is some hundred times that and
// still parses in a few MiB of memory. Anything larger is not an overview.
constexpr std::size_t kMaxOverview = 1024 * 1024;

// One JSON value of any type with nothing but white space after it.
std::optional<nlohmann::json> parse_document(const std::string& body) {
  // The reader would skip a byte-order mark and stop at a NUL as if the text ended there;
  // neither belongs to one JSON value.
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  nlohmann::json document = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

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
  const auto* response = std::get_if<HttpResponse>(&result);
  if (response == nullptr) return unreachable_status(prev);
  if (response->status == 401) {
    return placeholder_status("signed-out", "Zelto: sign in to see your home");
  }
  if (response->status < 200 || response->status > 299) return unreachable_status(prev);
  if (!response->body) return unreachable_status(prev);
  const auto document = parse_document(*response->body);
  if (!document) return unreachable_status(prev);
  return derive_status(*document);
}

}  // namespace

void wake_poller() {
  shared().wake.raise();
}

Status fetch_status(const Status& prev) {
  if (!platform::window_exists(kPopoverLabel)) return prev;
  try {
    return fetch_overview(prev);
  } catch (const std::bad_alloc&) {
    return unreachable_status(prev);
  }
}

void poll_cycle(bool& first) {
  Shared& s = shared();
  const Status prev = s.status.get();
  Status next = fetch_status(prev);
  if (s.settings.get().sample && next.state == "no-inverter") {
    next = mark_sample(derive_status(sample_overview()));
  }
  const bool signed_out = next.state == "signed-out";
  const Status old = s.status.get();
  s.status.set(next);

  set_tray_tooltip(next.tooltip);
  if (const auto notice = power_notification(old, next); notice && s.settings.get().notify_power) {
    platform::notify(notice->title, notice->body);
  }
  emit_state();

  if (first && signed_out) {
    open_dashboard("/dashboard/login");
  } else if (!s.settings.get().asked_login_item && !signed_out &&
             (first || prev.state == "signed-out")) {
    show_popover();
  }
  first = false;
}

std::chrono::milliseconds poll_interval() {
  const bool visible =
      platform::window_exists(kPopoverLabel) && platform::is_visible(kPopoverLabel).value_or(false);
  return visible ? std::chrono::seconds(10) : std::chrono::seconds(30);
}

void poll_loop() {
  bool first = true;
  for (;;) {
    try {
      poll_cycle(first);
    } catch (const std::bad_alloc&) {
      // Memory ran out on the way; the next cycle starts afresh.
    }
    // Fixed when the wait begins: showing the popover meanwhile wakes the poller instead.
    shared().wake.wait_for(poll_interval());
  }
}

}  // namespace zelto
