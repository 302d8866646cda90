#include "lib/tray.h"

#include <cstdio>
#include <thread>

#include "lib/dashboard.h"
#include "lib/manifest.h"
#include "lib/popover.h"

namespace zelto {

std::vector<platform::PageFile> tray_images();  // the tray's pictures, one per size, built in

Result<void> create_tray_icon() {
  platform::TrayConfig config;
  config.id = kTrayId;
  config.title = kProductName;
  config.tooltip = "Zelto";
  for (const platform::PageFile& image : tray_images())
    config.images_brotli.push_back(image.brotli);
  config.icon_name = kAppId;
  config.menu = {{"open", "Open Zelto"}, {"", ""}, {"quit", "Quit Zelto"}};
  config.on_click = [](const platform::TrayClick& click) {
    const platform::Rect& r = click.rect;
    if (!click.known) return toggle_popover(std::nullopt);
    toggle_popover(Anchor{{r.x, r.y}, {r.width, r.height}, click.logical, click.logical});
  };
  config.on_menu = [](const std::string& id) {
    if (id == "open") open_dashboard("/dashboard");
    if (id == "quit") platform::exit(0);
  };
  const auto error = platform::create_tray(config);
  if (!error) return {};
  if (error->bad_image) {
    std::fprintf(stderr, "tray icon is a PNG: %s\n", error->message.c_str());
    platform::exit(1);
  }
  return fail(error->message);
}

WithoutTray reach_user_without_tray() {
  if (platform::tray_hosted(kTrayId).value_or(false)) return WithoutTray::hosted;
  if (platform::window_exists(kPopoverLabel) &&
      platform::is_visible(kPopoverLabel).value_or(false)) {
    return WithoutTray::later;
  }
  // A dashboard that came up already (the sign-in page of a signed-out start) has reached the
  // user, also when they have put it away since: opening it again would undo their close.
  if (!platform::window_exists(kDashboardLabel)) open_dashboard("/dashboard");
  return WithoutTray::shown;
}

void watch_for_missing_tray(std::chrono::milliseconds wait) {
  std::thread([wait] {
    std::this_thread::sleep_for(wait);
    for (;;) {
      WithoutTray outcome = WithoutTray::hosted;
      // The lambda writes outcome by reference, so this relies on call returning only after it has
      // run.
      platform::call([&] { outcome = reach_user_without_tray(); });
      if (outcome != WithoutTray::later) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

}  // namespace zelto
