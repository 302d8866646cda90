#pragma once

// The test's side of the desktop: the real program started as a child with a profile of its own,
// its windows as the X server sees them, what is on the screen, and a person's keyboard and
// pointer through xdotool.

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

namespace zelto::dashboard {

using namespace std::chrono_literals;

// Long enough for a slow machine, short enough that a hung test ends.
inline constexpr auto kPatience = 60s;

// Fresh HOME and XDG folders for one run, removed afterwards.
struct Profile {
  Profile();
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  std::filesystem::path root;
  std::filesystem::path home() const { return root / "home"; }
  std::filesystem::path config() const { return root / "config"; }
  std::filesystem::path data() const { return root / "data"; }
  std::filesystem::path cache() const { return root / "cache"; }
  std::filesystem::path settings_file() const;
  std::filesystem::path autostart_file() const;
  void write_settings(const std::string& text) const;
  // HOME and the XDG folders, as the program and the tools run for it get them.
  std::map<std::string, std::string> environment() const;
};

struct Launch {
  std::filesystem::path executable;  // the program when empty
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // on top of the profile's and the test's
  // When set, the program sees this file in place of the system's certificate bundle, in a mount
  // namespace of its own, so that its TLS clients trust what it holds.
  std::filesystem::path ca_bundle;
  // Where its standard output and error go; program.log in the profile when empty.
  std::filesystem::path output;
};

// Why the `ca_bundle` of a Launch cannot work on this machine (no mount namespaces for the test);
// empty when it can.
std::string private_mounts_refused();

class Program {
 public:
  Program(const Profile& profile, Launch launch = {});
  ~Program();  // SIGTERM, then SIGKILL
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Why the program could not be started; empty when it runs (or ran).
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  bool running();
  // The exit code once it ended within `timeout`; nullopt while it runs or when a signal ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string error_;
};

struct XWindow {
  unsigned long id = 0;
  std::string title;
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;  // the client area, in root coordinates
};

// Every window of the program on the X server, mapped or not.
std::vector<XWindow> app_windows();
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

// Polls `done` until it holds; false after `timeout`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);

}  // namespace zelto::dashboard
