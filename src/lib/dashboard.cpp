#include "lib/dashboard.h"

#include <cstdlib>

#include "lib/manifest.h"
#include "lib/service.h"
#include "lib/shared.h"
#include "platform/platform.h"

namespace zelto {
namespace {

// Long enough that a window closed and soon opened again shows its page at once; short enough
// that the memory of a page nobody looks at comes back within a minute.
constexpr std::chrono::milliseconds kDefaultReleaseDelay = std::chrono::seconds(40);
std::chrono::milliseconds release_delay = kDefaultReleaseDelay;

bool shows_service_page() {
  const auto current = platform::current_url(kDashboardLabel);
  if (!current) return false;
  const auto u = url::parse(*current);
  return u && is_service_origin(*u);
}

void create_dashboard(const std::string& url) {
  platform::WindowSpec spec;
  spec.label = kDashboardLabel;
  spec.title = kProductName;
  spec.url = url;
  spec.width = 1280;
  spec.height = 820;
  spec.min_width = 380;
  spec.min_height = 560;
  spec.visible = true;
  spec.release_page_after = release_delay;
  // On the UI thread as one step, so no page can finish loading before its handlers are there.
  platform::call([&] {
    if (!platform::create_window(spec)) return;
    platform::on_navigation(kDashboardLabel, dashboard_may_load);
    platform::on_new_window(kDashboardLabel,
                            [](const std::string& target) { open_external(target); });
    platform::on_page_load(kDashboardLabel, wake_poller);
    platform::on_close(kDashboardLabel, [] {
      platform::hide(kDashboardLabel);
      return true;
    });
    platform::focus(kDashboardLabel);
  });
}

}  // namespace

std::chrono::milliseconds dashboard_release_delay() {
  return release_delay;
}

void read_dashboard_release_delay(const char* seconds) {
  release_delay = kDefaultReleaseDelay;
  if (!seconds || !*seconds) return;
  char* end = nullptr;
  const double value = std::strtod(seconds, &end);
  // Anything but a plain non-negative number of at most a day keeps the default.
  if (*end != '\0' || !(value >= 0 && value <= 86400)) return;
  release_delay = std::chrono::milliseconds(static_cast<long long>(value * 1000));
}

void open_external(std::string_view text) {
  const auto u = url::parse(text);
  if (u && (u->scheme() == "https" || u->scheme() == "mailto")) platform::open_uri(u->href());
}

std::vector<std::string> dashboard_origins() {
  const auto base = service_url("");
  if (!base || (base->scheme() != "http" && base->scheme() != "https")) return {};
  return {url::serialize_origin(base->origin())};
}

bool dashboard_may_load(const platform::Navigation& navigation) {
  const auto u = url::parse(navigation.url);
  if (u && (is_service_origin(*u) || u->scheme() == "about")) return true;
  // A page sending itself elsewhere (a script, a refresh, a redirect) opens nothing: only what
  // the user asked for reaches the browser.
  if (navigation.user_started) open_external(navigation.url);
  return false;
}

void open_dashboard(std::string_view path) {
  if (platform::window_exists(kPopoverLabel)) platform::hide(kPopoverLabel);
  const auto target = service_url(path);
  if (platform::window_exists(kDashboardLabel)) {
    if ((path != "/dashboard" || !shows_service_page()) && target) {
      platform::navigate(kDashboardLabel, target->href());
    }
    platform::restore(kDashboardLabel);
    platform::show(kDashboardLabel);
    platform::focus(kDashboardLabel);
    return;
  }
  // Without an address there is nothing the window could show.
  if (target) create_dashboard(target->href());
}

}  // namespace zelto
