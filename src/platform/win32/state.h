#pragma once

// What the parts of the Win32 shell share. Everything here belongs to the UI thread unless said
// otherwise; other threads reach it only through post() and call().

#include "base/guarded.h"
#include "platform/platform.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::platform::win32 {

// A window's web view and what goes with it (web_host.cpp).
struct WebPage;

struct Window {
  std::string label;
  HWND hwnd = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  bool decorated = true;
  // The inner size last asked for and the least one, logical pixels: what a change of DPI keeps.
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  std::function<void()> on_focus_lost;
  std::function<bool(const Navigation&)> on_navigation;
  std::function<void(const std::string&)> on_new_window;
  std::function<void()> on_page_load;
  std::function<bool()> on_close;
  // Set for a window created at a page; shared, as the web view's callbacks may outlive the
  // window a little.
  std::shared_ptr<WebPage> page;
  // Asked to show while its first page loads: it shows once the page has loaded, or after a
  // while; with the focus when that was asked for meanwhile.
  bool show_pending = false;
  bool focus_pending = false;
  // Run by the web view once the first page has loaded: the show that waited for it.
  std::function<void()> shown_at_load;
};

struct Shell {
  Config config;
  HINSTANCE instance = nullptr;
  // A hidden top-level window that owns the windows kept off the taskbar: an owned window gets
  // no taskbar button, where an unowned tool window may.
  HWND owner = nullptr;
  HICON icon = nullptr;        // the application's, at the system's icon size
  HICON small_icon = nullptr;  // the same at the small icon size (title bars, the tray)
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
};

// The one shell of the process; it lives until the process ends.
Shell& shell();

Window* find_window(std::string_view label);

// Whether the message loop runs, so that posted work gets done. Any thread.
bool loop_running();

// The application's name as the system shows it to the user.
const std::string& app_name();

using zelto::guarded;

}  // namespace zelto::platform::win32
