#include "lib/tray_icon.h"

namespace zelto {

void set_tray_tooltip(std::string_view text) {
  platform::set_tray_tooltip(kTrayId, text);
}

std::optional<platform::Rect> tray_rect() {
  return platform::tray_rect(kTrayId);
}

}  // namespace zelto
