#pragma once

// The seam between the program and the desktop. src/lib reaches windows, web views, the tray and
// the system facilities only through these free functions. The real build links
// src/platform/gtk; unit tests link tests/fake_platform.
//
// Threads: every function may be called from any thread. Window and tray work is carried out on
// the UI thread; a query called elsewhere waits for the UI thread's answer, and called on the UI
// thread it is answered directly. Nothing here throws; failures come back as false or nullopt,
// or as a Result where the caller shows why.

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform {

// Physical pixels unless said otherwise.
struct Point {
  double x = 0;
  double y = 0;
};
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
struct Monitor {
  Rect work_area;
  double scale = 1.0;
};
// A monitor with its whole rectangle, panels included.
struct Screen {
  Rect bounds;
  Monitor monitor;
};

// A page's call of a native command, as the bridge hands it over.
struct Call {
  std::string label;      // the window whose page called
  std::string page_url;   // the URL of the calling page
  std::string command;    // the command name
  std::string args_json;  // the arguments, JSON text
};

// The answer to a call: `ok` with a JSON result, or an error message.
struct Reply {
  bool ok = true;
  std::string json = "null";  // the result when ok
  std::string error;          // the message when not ok
};

// A built-in file, served at <scheme>://localhost/<path>.
struct PageFile {
  std::string path;  // "renderer/popover.html"
  std::string content_type;
  std::string_view brotli;  // the file's bytes, Brotli-compressed
};

struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;      // what it loads when created
  double width = 800;   // logical pixels
  double height = 600;  // logical pixels
  double min_width = 0;
  double min_height = 0;
  bool visible = false;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool all_workspaces = false;
  bool focusable = true;
  bool bridge = false;  // gets the command bridge; only local pages can use it
  // Once hidden this long, the window's page gives its memory back: its web process ends, and the
  // next show loads the page it showed again. Never when unset.
  std::optional<std::chrono::milliseconds> release_page_after = std::nullopt;
};

struct Config {
  std::string app_id;
  std::string app_name;                     // as notifications and the start-at-login entry show it
  std::vector<std::string> autostart_args;  // what the start-at-login entry passes the program
  std::string scheme;                       // the built-in pages' scheme
  std::string content_security_policy;      // sent with every built-in file
  std::vector<PageFile> files;
  std::vector<WindowSpec> windows;  // created hidden before `setup` runs
  // The network origins ("https://host:port") whose pages a window's main frame may show. A main
  // frame's load elsewhere is stopped before its request leaves; a window's navigation handler
  // refuses it then as well.
  std::vector<std::string> page_origins;
  std::function<void()> second_start;  // in the running copy, when the program is started again
  std::function<Reply(const Call&)> command;
  std::function<Result<void>()> setup;  // a failure ends the program
};

struct RunResult {
  int exit_code = 0;
  std::optional<std::string> error;  // the shell could not be built or run
};

// Runs the shell's event loop. A second start hands over to the running copy and returns at
// once with exit code 0, before `setup`, any window or the display (exit code 1 with an error
// when the running copy does not take the hand-over within seconds).
RunResult run(const Config& config);

// Ends the program with `code`, without running static destructors.
[[noreturn]] void exit(int code);

bool on_ui_thread();
// Runs `work` on the UI thread later.
void post(std::function<void()> work);
// Runs `work` on the UI thread and waits for it; directly when already there.
void call(const std::function<void()>& work);

// Windows, addressed by label.
bool create_window(const WindowSpec& spec);
bool window_exists(std::string_view label);
// A window whose first page is still loading shows once it has loaded (after 2 s at the most), so
// that it never shows an empty view; it counts as visible meanwhile, and a focus asked for then
// is given when it shows.
bool show(std::string_view label);
bool hide(std::string_view label);
bool focus(std::string_view label);
bool restore(std::string_view label);  // out of the minimized state
bool set_inner_size(std::string_view label, double width, double height);  // logical pixels
bool set_outer_position(std::string_view label, std::int32_t x, std::int32_t y);
std::optional<bool> is_visible(std::string_view label);
std::optional<double> scale_factor(std::string_view label);
// The factor by which the window's web view enlarges its page for the desktop's text size (GNOME's
// "Large Text" is 1.25): the page's CSS pixels times this are the window's logical pixels.
std::optional<double> text_scale(std::string_view label);
std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y);
// The monitor the desktop calls primary, else the first one.
std::optional<Screen> primary_monitor();
bool navigate(std::string_view label, std::string_view url);
std::optional<std::string> current_url(std::string_view label);

// Handlers, run on the UI thread. One of each kind per window; a later one replaces it.
void on_focus_lost(std::string_view label, std::function<void()> handler);
// A navigation of a window's main frame. Frames inside a page load as a browser loads them and
// never come here.
struct Navigation {
  std::string url;
  // A person started it: a link clicked, a form sent, a script run by a click (and a redirect of
  // such a load). Scripts on their own, refreshes and redirects of other loads are not.
  bool user_started = false;
};
// Before the window's main frame goes to `url`; false refuses the navigation, and the window stays
// on its page.
void on_navigation(std::string_view label, std::function<bool(const Navigation&)> handler);
// A page asked for a new window (a link with a target, window.open); none is ever opened.
void on_new_window(std::string_view label, std::function<void(const std::string& url)> handler);
void on_page_load(std::string_view label, std::function<void()> handler);
// The user asked to close the window; true keeps it (the handler hides it itself).
void on_close(std::string_view label, std::function<bool()> handler);

// Sends `event` with a JSON payload to the page of `label`, if that page is a built-in one; true
// when it is sent. While the window is hidden only the latest payload of each event is kept, and
// the page gets it when the window is shown; it is dropped when the window loads another page.
bool emit(std::string_view label, std::string_view event, std::string_view payload_json);

// The "cookie" header value for `url` from the shared web-view cookie store ("a=1; b=2", in the
// store's order); nullopt when the store cannot be asked.
std::optional<std::string> cookie_header(std::string_view url);

// The tray icon. A left click reports the icon's rectangle (or a 1 x 1 rectangle at the click),
// in logical pixels when `logical` is set, else physical.
struct TrayClick {
  Rect rect;
  bool logical = false;
  bool known = true;  // false: the panel did not say where the icon is, and `rect` is empty
};
struct TrayMenuItem {
  std::string id;  // reported by on_menu; empty for a separator
  std::string label;
};
struct TrayConfig {
  std::string id;     // the icon's identifier
  std::string title;  // the application's name as the panel shows it
  std::string tooltip;
  // The icon's pictures, one per size: PNGs, Brotli-compressed like every built-in file.
  std::vector<std::string_view> images_brotli;
  // The icon's name in an icon theme, and a folder holding that theme ("<dir>/hicolor/..."), for
  // panels that draw it from the theme at their own size; empty when there is none.
  std::string icon_name;
  std::string icon_theme_path;
  std::vector<TrayMenuItem> menu;
  std::function<void(const TrayClick&)> on_click;      // on the UI thread
  std::function<void(const std::string& id)> on_menu;  // on the UI thread
};
struct TrayError {
  bool bad_image = false;  // the image does not decode as a PNG
  std::string message;
};
// Creates the icon; only one exists. Called on the UI thread. The icon follows the session: it
// goes onto whichever kind of panel tray is there, and onto the next one when a panel starts,
// stops or restarts.
std::optional<TrayError> create_tray(const TrayConfig& config);
// Whether a panel shows the icon now; nullopt when there is no icon with that id.
std::optional<bool> tray_hosted(std::string_view id);
bool set_tray_tooltip(std::string_view id, std::string_view text);
// The icon's rectangle on screen in physical pixels, where the platform knows it.
std::optional<Rect> tray_rect(std::string_view id);

// Facilities.
void notify(std::string_view title, std::string_view body);  // fire and forget
bool open_uri(std::string_view uri);                         // the user's default handler
// Registers (true) or removes (false) the start-at-login entry.
Result<void> set_autostart(bool enabled);
std::optional<bool> autostart_registered();

}  // namespace zelto::platform
