#pragma once

// Runs the real program as a child process inside the test's X session and looks at it from
// outside: its windows on the X server, its exit status, the files it writes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelto::e2e {

using namespace std::chrono_literals;

// A fresh HOME and XDG folders for one run, removed afterwards.
struct Profile {
  Profile();
  ~Profile();
  std::filesystem::path root;
  std::filesystem::path config() const { return root / "config"; }
  std::filesystem::path data() const { return root / "data"; }
  std::filesystem::path settings_file() const;
  void write_settings(const std::string& text) const;
};

class Program {
 public:
  // Starts the program (`path`, the build's by default) with the profile's folders and `env` on
  // top of the test's environment (an empty value unsets the variable), and `args` on its command
  // line.
  Program(const Profile& profile, std::map<std::string, std::string> env = {},
          std::vector<std::string> args = {}, const std::string& path = ZELTO_PROGRAM);
  ~Program();  // SIGTERM, then SIGKILL
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit code once it ended within `timeout`; nullopt when it still runs or died of a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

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
                  std::chrono::milliseconds timeout = 30s);

}  // namespace zelto::e2e
