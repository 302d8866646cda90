#pragma once

// The test's side of the desktop: the program's windows as the X server sees them, what is on the
// screen, and a person's keyboard and pointer through xdotool. The program itself runs through
// support/program.h.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"
#include "support/windows.h"

namespace zelto::dashboard {

using namespace std::chrono_literals;

using testing::eventually;
using testing::kPatience;
using testing::Launch;
using testing::private_mounts_refused;
using testing::Profile;
using testing::Program;
using testing::XWindow;
// Every window of the program on the X server, mapped or not.
using testing::app_windows;

// The smallest size the window lets the window manager give it (WM_NORMAL_HINTS), if it sets one.
std::optional<std::pair<int, int>> minimum_size(unsigned long window);
// The window the window manager names active, 0 when none.
unsigned long active_window();

// Both windows are titled "Zelto"; the popover is the one 340 pixels wide.
bool is_popover(const XWindow& w);
bool is_dashboard(const XWindow& w);
std::optional<XWindow> find_window(const std::function<bool(const XWindow&)>& pred);
// Waits until a window for which `pred` holds exists.
std::optional<XWindow> wait_window(const std::function<bool(const XWindow&)>& pred,
                                   std::chrono::milliseconds timeout = kPatience);

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb other, int tolerance = 12) const;
};

// What the screen shows, read back from the X server.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
  Rgb at(int x, int y) const;
  bool empty() const { return pixels.empty(); }
};
Screenshot screenshot();
// Also keeps a PNG of the whole screen as `name`.png in $ZELTO_DASHBOARD_SHOTS, when that is set,
// for a person to look at.
void keep_screenshot(const std::string& name);
// What `window` shows, cut out of `shot`.
Screenshot crop(const Screenshot& shot, const XWindow& window);
// Pixels that differ between two pictures of the same size (all of them when the sizes differ).
long differing_pixels(const Screenshot& a, const Screenshot& b);

// Runs xdotool with `args`; true when it succeeded.
bool xdotool(const std::vector<std::string>& args);
bool click_at(int x, int y);
// Hands the focus to `window` through the window manager and waits until it has it.
bool activate(unsigned long window);

}  // namespace zelto::dashboard
