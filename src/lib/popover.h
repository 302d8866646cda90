#pragma once

#include <chrono>
#include <optional>

#include "lib/placement.h"

namespace zelto {

// Positions the popover beside `anchor`, or beside the tray icon without one, or in the corner
// of the primary monitor when the icon's place is unknown. A point outside every monitor leaves
// the window where it is.
void place_popover(std::optional<Anchor> anchor);

// A tray click this soon after a focus-loss hide leaves the popover closed: the press that took
// the focus already closed it.
inline constexpr std::chrono::milliseconds kReopenGuard{250};

// Places the popover beside `anchor` (or the tray icon), broadcasts the View, shows and focuses
// the popover and wakes the poller.
void show_popover(std::optional<Anchor> anchor = std::nullopt);

// A tray click, at the icon when the panel said where that is: hides a visible popover, else
// shows it unless it just hid on focus loss.
void toggle_popover(const std::optional<Anchor>& anchor);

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
