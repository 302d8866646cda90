#pragma once

// The test's hands on the X session: pointer and keyboard through xdotool, and a window of the
// test's own that can take the focus from the program.

#include <string>
#include <vector>

namespace zelto::e2e {

// Runs xdotool with `args`; true when it succeeded.
bool xdotool(const std::vector<std::string>& args);

bool move_pointer(int x, int y);
// Presses and releases `button` (1 left, 2 middle, 3 right) at (x, y).
bool click_at(int x, int y, int button);

// A small plain window, mapped while it exists; activate() hands it the focus through the window
// manager as a pager or a click would.
class FocusWindow {
 public:
  FocusWindow();
  ~FocusWindow();
  FocusWindow(const FocusWindow&) = delete;
  FocusWindow& operator=(const FocusWindow&) = delete;

  bool activate();

 private:
  void* display_ = nullptr;  // Display*, kept out of the header
  unsigned long window_ = 0;
};

}  // namespace zelto::e2e
