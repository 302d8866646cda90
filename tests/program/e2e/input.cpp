#include "input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/devservice.h"

namespace zelto::e2e {

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return zelto::testing::run_process(argv).exit_code == 0;
}

// Without --sync, which waits for a motion that never comes when the pointer is there already.
// xdotool closes its display before it ends, so the server has the motion before anyone asks.
bool move_pointer(int x, int y) {
  return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

bool click_at(int x, int y, int button) {
  return xdotool(
      {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

FocusWindow::FocusWindow() {
  Display* const d = XOpenDisplay(nullptr);
  display_ = d;
  if (!d) return;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 100, 0, 0, 0);
  XStoreName(d, window_, "focus thief");
  XSelectInput(d, window_, StructureNotifyMask);
  XMapWindow(d, window_);
  for (XEvent event;;) {
    XNextEvent(d, &event);
    if (event.type == MapNotify && event.xmap.window == window_) break;
  }
}

FocusWindow::~FocusWindow() {
  if (auto* d = static_cast<Display*>(display_)) {
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
  }
}

bool FocusWindow::activate() {
  return display_ && xdotool({"windowactivate", "--sync", std::to_string(window_)});
}

}  // namespace zelto::e2e
