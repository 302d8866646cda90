#pragma once

// The popover page in the real engine: the GTK shell serves the four renderer files to the
// program's own popover window, with the bridge, and the shell harness's command side records
// every call and answers get_state as the script below says. Everything here runs on the UI
// thread, inside the running shell, and iterates the main loop while it waits.

#include "shell/support/shell.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelto::page_test {

using json = nlohmann::json;
using namespace std::chrono_literals;
using shell_test::wait_until;

// One command as the page sent it.
struct PageCall {
  std::string command;
  json args;
};

// How the command side answers the page.
struct Commands {
  json state;  // what get_state answers
  bool fail_get_state = false;
  std::set<std::string> failing;  // commands answered with an error
};
Commands& commands();

// Whether the page has sent anything since the last take_calls() or load_page().
bool page_sent_calls();

// Runs the shell with the popover window shown, then `body` on the UI thread once the shell is
// up and the page has loaded; the process ends with body's result.
int run_shell(const std::function<int()>& body);

// Runs `body` as an async function in the popover page and gives its result as JSON; nullopt
// (with the reason on stderr) when it threw or gave no answer.
std::optional<json> js(const std::string& body);

// Loads the page afresh, answers its get_state from commands(), and waits until that answer
// has been rendered (or refused). False when the page did not ask.
bool load_page();

// Sends a View to the page as the program does ("zelto://state") and waits until it rendered.
void push(const json& view);

// The page's calls since the last take, in order, once every call it has sent so far arrived.
std::vector<PageCall> take_calls();

// Resizes the window as fit_popover does for a page `height` CSS pixels tall, at the current
// text scale, and waits until the page has the new size.
bool resize(int height);

// Waits until the page has the size last given to the window.
bool settled();

// Sets the desktop's text scale as the session's settings daemon hands it to GTK (Xft/DPI over
// 96), and waits until the page has zoomed, asked for its new size and got it.
bool set_text_scale(double scale);

// Sets a desktop preference as GTK hands it to the engine (gtk-application-prefer-dark-theme,
// gtk-enable-animations, ...) and waits until the page's media query `query` holds.
bool set_desktop_setting(const char* setting, bool value, const std::string& query);

// The popover window's size in logical pixels, as GTK has it.
struct WindowSize {
  int width = 0, height = 0;
};
WindowSize window_size_now();

// Real input through the X server: a left click at the middle of the element with `id`, and a
// key press with release. The pointer on the element (until the page sees it hover there), away
// from the window, and the left button alone.
bool click(const std::string& id);
bool point_at(const std::string& id);
bool pointer_away();
bool mouse_button(bool down);
bool press_key(unsigned keyval);

// A PNG of what the window shows.
bool snapshot(const std::string& path);

// The colour the window shows inside the element with `id`, at the fractions `fx` of its width and
// `fy` of its height.
struct Rgb {
  int r = 0, g = 0, b = 0;
};
std::optional<Rgb> pixel_at(const std::string& id, double fx, double fy);

// Starts the session's accessibility bus (`launcher` is at-spi-bus-launcher) and waits until it
// answers; before the shell runs, so that the toolkit and the engine find it at start. False when
// it did not come up.
bool start_accessibility_bus(const std::string& launcher);

// The accessibility tree of this program as `reader` (atspi_tree) prints it, read while the main
// loop goes on answering; nullopt when the reader failed.
std::optional<json> accessibility_tree(const std::string& reader);

}  // namespace zelto::page_test
