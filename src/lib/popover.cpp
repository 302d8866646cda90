/*
 * Keeps a single popover window, found by its label, placed, sized, shown and hidden. The size
 * that fit_popover stores in shared() is what place_popover later computes positions from. The
 * hide time that popover_focus_lost stores there decides whether toggle_popover may show the
 * window again.
 */
#include "lib/popover.h"

#include <algorithm>
#include <cmath>

#include "lib/manifest.h"
#include "lib/shared.h"
#include "lib/tray_icon.h"
#include "lib/view.h"

namespace zelto {

void place_popover(std::optional<Anchor> anchor) {
  const double s = platform::scale_factor(kPopoverLabel).value_or(1.0);
  platform::Rect a;
  if (anchor) {
    a = physical_anchor(*anchor, s);
  } else if (const auto tray = tray_rect()) {
    a = *tray;
  } else {
    const auto monitor = platform::primary_monitor();
    if (!monitor) return;
    const Position p = corner_position(*monitor, shared().popover_height.get());
    platform::set_outer_position(kPopoverLabel, p.x, p.y);
    return;
  }
  // Truncated, not rounded: an x of 1919.8 looks up 1919, still on a 1920-wide monitor at the
  // origin, where 1920 would be past its edge.
  const auto monitor =
      platform::monitor_at(round_to_int32(std::trunc(a.x)), round_to_int32(std::trunc(a.y)));
  if (!monitor) return;
  const Position p =
      popover_position(a, *monitor, shared().popover_height.get(), shared().popover_width.get());
  platform::set_outer_position(kPopoverLabel, p.x, p.y);
}

void show_popover(std::optional<Anchor> anchor) {
  if (!platform::window_exists(kPopoverLabel)) return;
  // Placed first, so it is never seen at its old place; the View goes first too, so that the
  // page has it before the window maps and its first picture is what is current.
  place_popover(anchor);
  emit_state();
  platform::show(kPopoverLabel);
  platform::focus(kPopoverLabel);
  // Woken after the show, so that the new cycle can find the popover visible and wait
  // schedule.open instead of schedule.hidden.
  wake_poller();
}

void toggle_popover(const std::optional<Anchor>& anchor) {
  if (!platform::window_exists(kPopoverLabel)) return;
  if (platform::is_visible(kPopoverLabel).value_or(false)) {
    platform::hide(kPopoverLabel);
    return;
  }
  if (const auto hidden_at = shared().popover_hidden_at.get()) {
    const auto elapsed = std::max(std::chrono::steady_clock::now() - *hidden_at,
                                  std::chrono::steady_clock::duration::zero());
    // A click 249 ms after the hide is dropped, one at 250 ms shows the popover. The stored time
    // needs no clearing, as an old one simply exceeds the guard.
    if (elapsed < kReopenGuard) return;
  }
  show_popover(anchor);
}

void fit_popover(double height) {
  if (!platform::window_exists(kPopoverLabel)) return;
  const PopoverSize size = popover_size(height, platform::text_scale(kPopoverLabel).value_or(1.0));
  // Stored before the window is placed again, since place_popover reads the size from shared() and
  // would otherwise use the previous one.
  shared().popover_height.set(size.height);
  shared().popover_width.set(size.width);
  platform::set_inner_size(kPopoverLabel, size.width, size.height);
  // The anchor of the last show is not kept, so this goes by the tray icon or the corner. A hidden
  // popover is placed when it is next shown.
  if (platform::is_visible(kPopoverLabel).value_or(false)) place_popover(std::nullopt);
}

void hide_popover() {
  // Unlike popover_focus_lost, this records no time itself, so it does not start the reopen guard.
  platform::hide(kPopoverLabel);
}

void popover_focus_lost() {
  platform::hide(kPopoverLabel);
  shared().popover_hidden_at.set(std::chrono::steady_clock::now());
}

bool popover_close_requested() {
  popover_focus_lost();
  return true;
}

}  // namespace zelto
