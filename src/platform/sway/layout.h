#pragma once

// sway's outputs as its IPC describes them, and where on the screen a panel's click was. No
// toolkit: the shell asks sway (ipc.h) and hands the replies here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zelto::sway {

// One active output in sway's layout coordinates, which are X11's root coordinates under
// XWayland: its whole rectangle, and its visible workspace's (the output less the panels'
// exclusive zones).
struct Output {
  platform::Rect bounds;
  platform::Rect work_area;
  double scale = 1.0;
  bool focused = false;  // holds the focused workspace
};

// The active outputs from the replies to get_outputs and get_workspaces; an output without a
// visible workspace, or replies that do not parse, count as no panel (the work area is the whole
// output).
std::vector<Output> parse_outputs(std::string_view outputs_json, std::string_view workspaces_json);

// The strips that panels keep for themselves on `output`: one per side where the work area is
// smaller than the output, spanning the output's length.
std::vector<platform::Rect> panel_strips(const Output& output);

// The click a panel passed to the item, when it tells where the icon is on the screen. A panel on
// sway is a Wayland client and may pass the click's place inside the icon's own widget (a point
// near the origin, whatever the icon's place): a point within an icon's reach of the layout's
// origin, or on no panel's strip, says nothing of the icon's place.
std::optional<platform::Point> screen_point(const std::vector<Output>& outputs,
                                            platform::Point click);

// The command that moves our own window, named by its X11 id, to (x, y). Built from numbers only.
std::string move_command(unsigned long window, int x, int y);

// The rule that has sway run that move as it maps the window, before it shows it; sway runs a
// rule once in the life of a window. The rule outlives the program, and the X server hands a
// later client the same window ids: the rule names the process (`pid`, as the window's
// _NET_WM_PID gives it) too.
std::string first_map_rule(unsigned long window, long pid, int x, int y);

// Whether sway's reply to a command reports every command done.
bool command_succeeded(std::string_view reply_json);

}  // namespace zelto::sway
