#pragma once

#include <optional>
#include <string_view>

#include "platform/platform.h"

// The tray icon by its id, for the parts the tray's handlers call (tray.h creates it).

namespace zelto {

inline constexpr std::string_view kTrayId = "zelto";

// The tray icon's tooltip; nothing when there is no icon.
void set_tray_tooltip(std::string_view text);

// The tray icon's rectangle on screen, physical pixels, where the platform knows it.
std::optional<platform::Rect> tray_rect();

}  // namespace zelto
