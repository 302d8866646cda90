#include "lib/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelto {

namespace {
// In logical pixels: at scale 2 the gap is 12 physical pixels.
constexpr double kMargin = 6;
}  // namespace

std::int32_t round_to_int32(double value) {
  // NaN and out-of-range values are dealt with before the cast, which would be undefined behaviour
  // for them.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(r);
}

// Position and size scale separately: with s = 2, a logical position (100, 10) and a physical size
// 24 by 24 give {200, 20, 24, 24}.
platform::Rect physical_anchor(const Anchor& a, double s) {
  const double ps = a.position_logical ? s : 1.0;
  const double ss = a.size_logical ? s : 1.0;
  return {a.position.x * ps, a.position.y * ps, a.size.x * ss, a.size.y * ss};
}

Position popover_position(const platform::Rect& a, const platform::Monitor& m, double height,
                          double logical_width) {
  const platform::Rect& w = m.work_area;
  const double width = logical_width * m.scale;
  const double margin = kMargin * m.scale;
  const double h = height * m.scale;

  // Centred on the icon, then clamped. At scale 1, a 24-wide icon at x = 1800 and a 340-wide
  // popover give 1642, which a work area from 0 to 1920 cuts to 1574.
  double x = a.x + a.width / 2 - width / 2;
  x = std::max(x, w.x + margin);
  // Applied last, so the right-hand bound wins in a work area too narrow for both.
  x = std::min(x, w.x + w.width - width - margin);

  double y;
  if (a.y < w.y + w.height / 2) {
    y = std::max(a.y + a.height + margin, w.y + margin);  // hangs below an icon at the top
  } else {
    y = w.y + w.height - h - margin;  // stands on the bottom of the work area
  }
  return {round_to_int32(x), round_to_int32(y)};
}

Position corner_position(const platform::Screen& screen, double height) {
  const platform::Monitor& m = screen.monitor;
  const platform::Rect& w = m.work_area;
  const platform::Rect& b = screen.bounds;
  // A panel shows as a gap between the screen's bounds and its work area: bounds 1080 high with a
  // work area from 0 to 1040 mean a panel at the bottom.
  const bool top = w.y > b.y;
  const bool bottom = w.y + w.height < b.y + b.height;
  const bool left = w.x > b.x;
  const bool right = w.x + w.width < b.x + b.width;
  // Trays sit at the right end of a horizontal panel and at the bottom end of a vertical one.
  const bool at_top = top;
  const bool at_left = !top && !bottom && left && !right;

  const double width = kPopoverWidth * m.scale;
  const double margin = kMargin * m.scale;
  const double h = height * m.scale;
  const double x = at_left ? w.x + margin : w.x + w.width - width - margin;
  const double y = at_top ? w.y + margin : w.y + w.height - h - margin;
  return {round_to_int32(x), round_to_int32(y)};
}

PopoverSize popover_size(double height, double zoom) {
  const double z = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
  return {kPopoverWidth * z, std::clamp(height * z, kPopoverMinHeight, kPopoverMaxHeight)};
}

}  // namespace zelto
