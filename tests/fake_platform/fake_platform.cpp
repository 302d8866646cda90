/*
 * Answers the platform calls from one in-memory State instead of a real desktop. Calls that change
 * a window log themselves, look the window up by label and edit its stored fields; queries answer
 * from the same state. Handlers are stored in the window for a test to invoke, since nothing here
 * fires them. A window has to be created, or put into the state by the test, before calls on its
 * label succeed.
 */
#include "fake_platform.h"

#include <cstdint>
#include <mutex>

namespace zelto::fake {

State& state() {
  // Never destroyed, as the program's Shared is not: a detached poller may still use it while
  // the test program exits.
  static State* const the_state = new State;
  return *the_state;
}
// Assigns in place, so a State reference taken earlier stays valid, while pointers to its windows
// do not. It takes no lock itself.
void reset() {
  state() = State{};
}

}  // namespace zelto::fake

namespace zelto::platform {

using fake::state;

namespace {

std::recursive_mutex& lock_mutex() {
  static auto* const m = new std::recursive_mutex;  // outlives the poller too
  return *m;
}

// The pointer stays good while other windows are added, because map nodes do not move; reset()
// ends its life.
fake::Window* find(std::string_view label) {
  auto it = state().windows.find(label);
  return it == state().windows.end() ? nullptr : &it->second;
}

bool record(std::string_view what, std::string_view label) {
  std::lock_guard lock(lock_mutex());
  // Logged before the lookup, so a call on an unknown label still leaves its entry, such as "show
  // popover", although the caller gets false.
  state().calls.push_back(std::string(what) + " " + std::string(label));
  return find(label) != nullptr;
}

}  // namespace

RunResult run(const Config&) {
  return {0, std::nullopt};
}

void exit(int code) {
  // Stored before the throw, so the code can still be read if something on the way up catches the
  // exception.
  state().exit_code = code;
  throw fake::ExitCalled{code};
}

bool on_ui_thread() {
  return true;
}
// Runs the work before returning, on the caller's thread and with no lock taken here. Code that
// expects posted work to run later sees it finished already, and an exception from it reaches the
// poster.
void post(std::function<void()> work) {
  work();
}
void call(const std::function<void()>& work) {
  work();
}

bool create_window(const WindowSpec& spec) {
  std::lock_guard lock(lock_mutex());
  state().calls.push_back("create " + spec.label);
  fake::Window w;
  w.width = spec.width;
  w.height = spec.height;
  w.url = spec.url;
  w.visible = spec.visible;
  w.spec_title = spec.title;
  w.min_width = spec.min_width;
  w.min_height = spec.min_height;
  // A second create with the same label replaces the whole window, dropping its handlers, position
  // and focus.
  state().windows[spec.label] = w;
  return true;
}

bool window_exists(std::string_view label) {
  std::lock_guard lock(lock_mutex());
  return find(label) != nullptr;
}

bool show(std::string_view label) {
  if (!record("show", label)) return false;
  find(label)->visible = true;
  return true;
}

bool hide(std::string_view label) {
  if (!record("hide", label)) return false;
  // Leaves `focused` as it was; a hidden window can still read as focused.
  find(label)->visible = false;
  return true;
}

bool focus(std::string_view label) {
  if (!record("focus", label)) return false;
  find(label)->focused = true;
  return true;
}

bool restore(std::string_view label) {
  // Changes no window field; the log entry is the only trace.
  return record("restore", label);
}

bool set_inner_size(std::string_view label, double width, double height) {
  if (!record("size", label)) return false;
  // Stored as given, without applying the window's minimum size.
  find(label)->width = width;
  find(label)->height = height;
  return true;
}

bool set_outer_position(std::string_view label, std::int32_t x, std::int32_t y) {
  if (!record("move", label)) return false;
  find(label)->x = x;
  find(label)->y = y;
  return true;
}

std::optional<bool> is_visible(std::string_view label) {
  std::lock_guard lock(lock_mutex());
  const auto* w = find(label);
  if (!w || w->fail_visibility_query) return std::nullopt;
  return w->visible;
}

std::optional<double> scale_factor(std::string_view label) {
  std::lock_guard lock(lock_mutex());
  const auto* w = find(label);
  if (!w) return std::nullopt;
  return w->scale;
}

std::optional<double> text_scale(std::string_view label) {
  std::lock_guard lock(lock_mutex());
  const auto* w = find(label);
  if (!w) return std::nullopt;
  return w->text_scale;
}

std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(lock_mutex());
  for (const auto& [b, monitor] : state().monitors) {
    // Right and bottom edges are exclusive: with x 0 and width 1920, 1919 is inside and 1920
    // belongs to a neighbour starting there. Where monitors overlap, the first in the list wins.
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return monitor;
  }
  return std::nullopt;
}

std::optional<Screen> primary_monitor() {
  std::lock_guard lock(lock_mutex());
  if (state().monitors.empty()) return std::nullopt;
  return state().monitors.front();
}

bool navigate(std::string_view label, std::string_view url) {
  if (!record("navigate", label)) return false;
  find(label)->url = url;
  return true;
}

std::optional<std::string> current_url(std::string_view label) {
  std::lock_guard lock(lock_mutex());
  const auto* w = find(label);
  if (!w) return std::nullopt;
  return w->url;
}

// H is deduced from both the member and the handler, so the two must have exactly the same
// std::function type.
template <typename H>
void set_handler(std::string_view what, std::string_view label, H fake::Window::*member,
                 H handler) {
  // Without the window the handler is dropped, yet the attempt is still in the log. A later
  // handler replaces the earlier one.
  if (!record(what, label)) return;
  find(label)->*member = std::move(handler);
}

void on_focus_lost(std::string_view label, std::function<void()> handler) {
  set_handler("on_focus_lost", label, &fake::Window::on_focus_lost, std::move(handler));
}
void on_navigation(std::string_view label, std::function<bool(const Navigation&)> handler) {
  set_handler("on_navigation", label, &fake::Window::on_navigation, std::move(handler));
}
void on_new_window(std::string_view label, std::function<void(const std::string&)> handler) {
  set_handler("on_new_window", label, &fake::Window::on_new_window, std::move(handler));
}
void on_page_load(std::string_view label, std::function<void()> handler) {
  set_handler("on_page_load", label, &fake::Window::on_page_load, std::move(handler));
}
void on_close(std::string_view label, std::function<bool()> handler) {
  set_handler("on_close", label, &fake::Window::on_close, std::move(handler));
}

bool emit(std::string_view label, std::string_view event, std::string_view payload) {
  std::lock_guard lock(lock_mutex());
  // Unlike the logged window calls, an event for an unknown label leaves no trace.
  if (!find(label)) return false;
  state().events.push_back({std::string(label), std::string(event), std::string(payload)});
  return true;
}

std::optional<std::string> cookie_header(std::string_view url) {
  std::lock_guard lock(lock_mutex());
  // Noted before answering, so a query set up to fail is recorded too.
  state().cookie_queries.emplace_back(url);
  return state().cookies;
}

std::optional<TrayError> create_tray(const TrayConfig& config) {
  std::lock_guard lock(lock_mutex());
  // On a scripted error any tray from an earlier call stays in place.
  if (state().tray_error) return state().tray_error;
  state().tray = config;
  return std::nullopt;
}

bool set_tray_tooltip(std::string_view id, std::string_view text) {
  std::lock_guard lock(lock_mutex());
  if (!state().tray || state().tray->id != id) return false;
  state().tooltips.emplace_back(text);
  return true;
}

std::optional<Rect> tray_rect(std::string_view id) {
  std::lock_guard lock(lock_mutex());
  if (!state().tray || state().tray->id != id) return std::nullopt;
  // Can also be nullopt with a matching tray, when the test set no rectangle.
  return state().tray_rect;
}

std::optional<bool> tray_hosted(std::string_view id) {
  std::lock_guard lock(lock_mutex());
  if (!state().tray || state().tray->id != id) return std::nullopt;
  return state().tray_hosted;
}

void notify(std::string_view title, std::string_view body) {
  std::lock_guard lock(lock_mutex());
  state().notifications.emplace_back(title, body);
}

bool open_uri(std::string_view uri) {
  std::lock_guard lock(lock_mutex());
  state().opened.emplace_back(uri);
  return true;
}

Result<void> set_autostart(bool enabled) {
  std::lock_guard lock(lock_mutex());
  // Logged ahead of the error check: a failed attempt appears in the log while `autostart` keeps
  // its old value.
  state().calls.push_back(enabled ? "autostart on" : "autostart off");
  if (state().autostart_error) return fail(*state().autostart_error);
  state().autostart = enabled;
  return {};
}

std::optional<bool> autostart_registered() {
  std::lock_guard lock(lock_mutex());
  if (state().autostart_query_fails) return std::nullopt;
  return state().autostart;
}

}  // namespace zelto::platform
