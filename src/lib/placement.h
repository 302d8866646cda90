#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

// The popover's size and where it goes, computed from what the platform reports; nothing here
// calls the platform (popover.h moves the window).

namespace zelto {

inline constexpr double kPopoverWidth = 340;
inline constexpr double kPopoverMinHeight = 240;
inline constexpr double kPopoverMaxHeight = 720;

// The window for a page `height` CSS pixels tall in a web view that enlarges its page by `zoom`
// (the desktop's text scale): both sides follow the zoom, so the page keeps its 340 CSS pixels of
// width at every text size; the height is then held to 240..720 window pixels, and a page taller
// than that scrolls. A zoom that is not a positive number counts as 1.
struct PopoverSize {
  double width = 0;
  double height = 0;
  bool operator==(const PopoverSize&) const = default;
};
PopoverSize popover_size(double height, double zoom);

// A rectangle whose position and size are each given in physical or in logical pixels.
struct Anchor {
  platform::Point position;
  platform::Point size;  // width in x, height in y
  bool position_logical = false;
  bool size_logical = false;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

// The anchor in physical pixels, with the popover window's own scale for logical parts.
platform::Rect physical_anchor(const Anchor& anchor, double window_scale);

// Where the popover's outer top-left corner goes beside `anchor` (physical) inside `monitor`'s
// work area, for a popover `width` by `height` logical pixels.
Position popover_position(const platform::Rect& anchor, const platform::Monitor& monitor,
                          double height, double width);

// Where the popover goes when the icon's place is unknown: the corner of `monitor`'s work area
// where the panel (and so most likely the tray) is, for a popover `height` logical pixels high.
// A horizontal panel puts it at the right end of the panel, top or bottom (top when there are
// both); a vertical panel alone at the bottom end, left or right; without a panel bottom right.
Position corner_position(const platform::Screen& monitor, double height);

// Nearest integer, halves away from zero, saturating at the 32-bit limits; NaN gives 0.
std::int32_t round_to_int32(double value);

}  // namespace zelto
