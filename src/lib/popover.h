#pragma once

#include <chrono>
#include <optional>

#include "lib/placement.h"

namespace zelto {

inline constexpr double kPopoverWidth = 340;
inline constexpr double kPopoverMinHeight = 240;
inline constexpr double kPopoverMaxHeight = 720;
// A tray click this soon after a focus-loss hide leaves the popover closed: the press that took
// the focus already closed it.
inline constexpr std::chrono::milliseconds kReopenGuard{250};

// Places the popover beside `anchor` (or the tray icon), broadcasts the View, shows and focuses
// the popover and wakes the poller.
void show_popover(std::optional<Anchor> anchor = std::nullopt);

// A tray click, at the icon when the panel said where that is: hides a visible popover, else
// shows it unless it just hid on focus loss.
void toggle_popover(const std::optional<Anchor>& anchor);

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

// Sizes the window for the page's height at the window's text scale, stores the size, resizes
// the window; places it again while visible.
void fit_popover(double height);

void hide_popover();

// Attached to the popover at start-up: hides it and records when.
void popover_focus_lost();

// Attached to the popover at start-up: a close asked for by the window manager (Alt+F4) hides
// it as a focus loss does; the window stays, for the tray's next click. True: kept.
bool popover_close_requested();

}  // namespace zelto
