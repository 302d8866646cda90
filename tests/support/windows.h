#pragma once

// The program's windows as the test's X server sees them, and what the window manager publishes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelto::testing {

struct XWindow {
  unsigned long id = 0;
  std::string title;
  std::string instance;  // WM_CLASS
  bool mapped = false;
  bool override_redirect = false;           // a menu or tooltip, which no window manager frames
  int x = 0, y = 0, width = 0, height = 0;  // root coordinates
  // The window manager's frame around it (the window itself when it has none): where the program
  // asked the window to go.
  int frame_x = 0, frame_y = 0, frame_width = 0, frame_height = 0;
};

// One picture of a window's icon as the window manager reads it (_NET_WM_ICON): ARGB rows.
struct WindowIcon {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t at(int x, int y) const { return argb[std::size_t(y) * width + x]; }
};
std::vector<WindowIcon> window_icons(unsigned long window);

// Every client window of the application on the X server.
std::vector<XWindow> app_windows();
// Every window whose WM_CLASS instance is `instance`, also inside other programs' windows.
std::vector<XWindow> windows_of_class(const std::string& instance);

struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
};
// The desktop's work area as the window manager publishes it (_NET_WORKAREA).
std::optional<WorkArea> work_area();
// Waits until `pred` holds for the list of windows; false after `timeout` (a hung test).
bool wait_windows(const std::function<bool(const std::vector<XWindow>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace zelto::testing
