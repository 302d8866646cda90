#include "lib/tray.h"

#include <cstdio>

#include "lib/dashboard.h"
#include "lib/manifest.h"
#include "lib/popover.h"

namespace zelto {

std::vector<platform::PageFile> tray_image();  // icons/tray.png, built in

std::optional<std::string> create_tray_icon() {
  platform::TrayConfig config;
  config.id = kTrayId;
  config.title = kProductName;
  config.tooltip = "Zelto";
  config.png_brotli = tray_image().front().brotli;
  config.menu = {{"open", "Open Zelto"}, {"", ""}, {"quit", "Quit Zelto"}};
  config.on_click = [](const platform::TrayClick& click) {
    const platform::Rect& r = click.rect;
    toggle_popover(Anchor{{r.x, r.y}, {r.width, r.height}, click.logical, click.logical});
  };
  config.on_menu = [](const std::string& id) {
    if (id == "open") open_dashboard("/dashboard");
    if (id == "quit") platform::exit(0);
  };
  const auto error = platform::create_tray(config);
  if (!error) return std::nullopt;
  if (error->bad_image) {
    std::fprintf(stderr, "tray icon is a PNG: %s\n", error->message.c_str());
    platform::exit(1);
  }
  return error->message;
}

void set_tray_tooltip(std::string_view text) {
  platform::set_tray_tooltip(kTrayId, text);
}

std::optional<platform::Rect> tray_rect() {
  return platform::tray_rect(kTrayId);
}

}  // namespace zelto
