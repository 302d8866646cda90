#pragma once

// A scripted stand-in for the desktop, for unit tests of src/lib: it records what the program
// asks of it and answers from the state a test sets up.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zelto::fake {

struct Window {
  bool visible = false;
  bool focused = false;
  double width = 0;
  double height = 0;
  std::optional<std::int32_t> x, y;
  std::optional<double> scale = 1.0;       // nullopt: the query fails
  std::optional<double> text_scale = 1.0;  // nullopt: the query fails
  std::string url;
  bool fail_visibility_query = false;
  std::optional<std::string> spec_title;
  double min_width = 0, min_height = 0;
  std::function<void()> on_focus_lost;
  std::function<bool(const platform::Navigation&)> on_navigation;
  std::function<void(const std::string&)> on_new_window;
  std::function<void()> on_page_load;
  std::function<bool()> on_close;
};

struct Event {
  std::string label;
  std::string event;
  std::string payload;
};

struct State {
  std::map<std::string, Window, std::less<>> windows;
  std::vector<Event> events;
  std::vector<std::string> calls;  // "show popover", "hide popover", ... in order
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> opened;
  std::vector<platform::Screen> monitors;   // the first is the primary one
  std::optional<std::string> cookies = "";  // nullopt: the cookie query fails
  std::vector<std::string> cookie_queries;

  bool autostart = false;
  std::optional<std::string> autostart_error;  // set_autostart fails with it
  bool autostart_query_fails = false;

  std::optional<platform::TrayConfig> tray;
  std::optional<platform::TrayError> tray_error;  // create_tray fails with it
  std::optional<platform::Rect> tray_rect;
  bool tray_hosted = true;  // whether a panel shows the icon
  std::vector<std::string> tooltips;

  std::optional<int> exit_code;  // set by exit(); the fake throws ExitCalled then
};

struct ExitCalled {
  int code;
};

// What the fake has recorded; tests read it after the calls under test returned.
State& state();
void reset();

}  // namespace zelto::fake
