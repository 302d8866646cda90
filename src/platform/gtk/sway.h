#pragma once

// The shell's side of a sway session (the program under XWayland): what sway says about the
// screen, and moving our windows, which sway places itself. UI thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/shell.h"
#include "platform/sway/layout.h"

namespace zelto::platform::gtk {

// The session's sway socket when sway answers on it; nullopt elsewhere.
std::optional<std::string> sway_socket();

// sway's active outputs with their work areas; empty outside sway or when it does not answer.
std::vector<sway::Output> sway_outputs();

// Puts `w` at its asked-for position through sway, now and, while sway does not manage the
// window yet, again shortly; nothing outside sway or without a position.
void sway_place(Window& w);
void sway_cancel(Window& w);

// For a window not mapped yet: has sway put it at its asked-for position as it maps it the first
// time, so that it never shows in the middle first. Later maps are corrected by sway_place.
void sway_place_first_map(Window& w);

}  // namespace zelto::platform::gtk
