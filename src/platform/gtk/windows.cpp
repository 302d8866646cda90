// Windows by label: each a GTK toplevel holding one web view of the shared context.

#include "platform/bridge/page_script.h"
#include "platform/gtk/access.h"
#include "platform/gtk/engine.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/signals.h"
#include "platform/gtk/sway.h"
#include "platform/gtk/tray.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace zelto::platform {
namespace gtk {
namespace {

// Which windows exist and which show (or wait to show), for a question from any thread without
// a visit to the UI thread: the poller asks on every poll, and each visit wakes both threads.
// Written on the UI thread whenever either changes.
struct Published {
  std::mutex mutex;
  std::map<std::string, bool, std::less<>> visible;  // by label
};

Published& published() {
  static Published* const instance = new Published;  // never destroyed: the poller may still ask
  return *instance;
}

void publish(const Window& w) {
  const bool visible =
      w.show_pending || w.withdrawal_wait != 0 || gtk_widget_get_visible(GTK_WIDGET(w.window));
  Published& p = published();
  const std::lock_guard lock(p.mutex);
  p.visible.insert_or_assign(w.label, visible);
}

void unpublish(const std::string& label) {
  Published& p = published();
  const std::lock_guard lock(p.mutex);
  p.visible.erase(label);
}

std::optional<bool> published_visibility(std::string_view label) {
  Published& p = published();
  const std::lock_guard lock(p.mutex);
  const auto found = p.visible.find(label);
  if (found == p.visible.end()) return std::nullopt;
  return found->second;
}

std::optional<int> logical_length(double value) {
  if (!std::isfinite(value) || value < 1 || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(std::lround(value));
}

// GDK reports logical pixels; the seam speaks physical ones.
Screen screen_record(GdkMonitor* monitor) {
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  GdkRectangle bounds;
  gdk_monitor_get_geometry(monitor, &bounds);
  // sway publishes no work area to X11 clients: its workspace's rectangle is the monitor less
  // the panels' strips.
  for (const sway::Output& output : sway_outputs()) {
    const platform::Rect& b = output.bounds;
    if (b.x != bounds.x || b.y != bounds.y || b.width != bounds.width ||
        b.height != bounds.height) {
      continue;
    }
    const platform::Rect& w = output.work_area;
    area = {static_cast<int>(w.x), static_cast<int>(w.y), static_cast<int>(w.width),
            static_cast<int>(w.height)};
    break;
  }
  return {{bounds.x * scale, bounds.y * scale, bounds.width * scale, bounds.height * scale},
          {{area.x * scale, area.y * scale, area.width * scale, area.height * scale}, scale}};
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  const auto handler = static_cast<Window*>(data)->on_close;
  return handler && guarded(handler, false) ? TRUE : FALSE;
}

void on_active_changed(GObject*, GParamSpec*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (gtk_window_is_active(window->window)) return;
  const auto handler = window->on_focus_lost;
  guarded(handler);
}

// How long a window asked to show waits for its first page at most.
constexpr guint show_wait_ms = 2000;
// How long a window shown with news for its page paints nothing at most, waiting for the page
// to draw it.
constexpr guint drawn_wait_ms = 50;

void present(Window& w) {
  GtkWidget* const widget = GTK_WIDGET(w.window);
  gtk_widget_realize(widget);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // The window manager only hands the focus over for a time newer than the last user input.
  GdkWindow* const surface = gtk_widget_get_window(widget);
  if (surface && GDK_IS_X11_WINDOW(surface)) time = gdk_x11_get_server_time(surface);
#endif
  gtk_window_present_with_time(w.window, time);
}

void cancel_pending_show(Window& w) {
  if (w.show_fallback != 0) g_source_remove(w.show_fallback);
  w.show_fallback = 0;
  if (w.withdrawal_wait != 0) g_source_remove(w.withdrawal_wait);
  w.withdrawal_wait = 0;
  w.show_pending = false;
  w.focus_pending = false;
}

void show_now(Window& w) {
  const bool with_focus = w.focus_pending;
  cancel_pending_show(w);
  // Shown for a click on the tray icon: the panel's token lets it take the focus.
  if (const auto token = take_activation_token()) {
    gtk_window_set_startup_id(w.window, token->c_str());
  }
  gtk_widget_show(GTK_WIDGET(w.window));
  if (with_focus) present(w);
}

gboolean on_show_fallback(gpointer data) {
  auto& w = *static_cast<Window*>(data);
  w.show_fallback = 0;
  show_now(w);
  return G_SOURCE_REMOVE;
}

// Which show of which window the page's answer is for: the window may be gone, or hidden and
// shown again, by the time it comes.
struct ShowTicket {
  std::string label;
  unsigned serial = 0;
};

void thaw(Window& w) {
  if (w.thaw_fallback != 0) g_source_remove(w.thaw_fallback);
  w.thaw_fallback = 0;
  if (!w.frozen) return;
  w.frozen = false;
  GdkWindow* const surface = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (!surface) return;
  gdk_window_thaw_updates(surface);
  // Painted now, not at the frame clock's next turn: the layout that mapping the window ran may
  // have just taken this frame, and the page's picture would wait a whole frame more.
  if (gtk_widget_get_mapped(GTK_WIDGET(w.window))) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(surface, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

gboolean on_thaw_fallback(gpointer data) {
  auto& w = *static_cast<Window*>(data);
  w.thaw_fallback = 0;
  thaw(w);
  return G_SOURCE_REMOVE;
}

void on_page_drawn(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ShowTicket> ticket{static_cast<ShowTicket*>(data)};
  // Only the end of the call matters, not its value.
  const Ref<JSCValue> value{webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, nullptr)};
  Window* const w = find_window(ticket->label);
  if (w && w->show_serial == ticket->serial) thaw(*w);
}

// A hidden page draws nothing, and the window keeps the picture it had when it hid. Shown as it
// is, its first frame would be that old picture, and what the page was sent meanwhile would
// follow a moment later, sliding in. So the page takes in what it was sent while it is still
// hidden (the page lets a View it renders hidden land in place, and asks for its new height),
// and the window maps at once but paints nothing until the page has drawn the View, or until a
// short wait has passed, so that a click never waits on a busy page.
void show_prepared(Window& w) {
  ++w.show_serial;
  deliver_held_events(w);
  GdkWindow* const surface = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (surface && !w.frozen) {
    gdk_window_freeze_updates(surface);
    w.frozen = true;
    w.thaw_fallback = g_timeout_add(drawn_wait_ms, on_thaw_fallback, &w);
  }
  show_now(w);
  webkit_web_view_call_async_javascript_function(
      w.view, bridge::drawn_script.data(), static_cast<gssize>(bridge::drawn_script.size()),
      nullptr, nullptr, nullptr, nullptr, on_page_drawn, new ShowTicket{w.label, w.show_serial});
}

// Shows a hidden window when its page allows: at once, once its page has drawn what it
// was sent, or once its first page has loaded.
void show_when_ready(Window& w) {
  if (gtk_widget_get_visible(GTK_WIDGET(w.window))) {
    show_now(w);  // one already on the screen has nothing to wait for
  } else if (w.page_loaded && w.content && !w.held_events.empty()) {
    show_prepared(w);
  } else if (w.page_loaded) {
    show_now(w);  // nothing new for its page: as it was drawn last
  } else if (!w.show_pending) {
    w.show_pending = true;
    w.show_fallback = g_timeout_add(show_wait_ms, on_show_fallback, &w);
  }
}

// How long a window shown again waits at most for the window manager to let go of it.
constexpr guint withdrawal_wait_ms = 250;

// Whether the window manager still holds a hidden window as its own. A window mapped again
// before the manager has finished withdrawing it can be unmapped by that withdrawal right after
// it appeared (openbox does so), and stays off the screen while GTK takes it for shown. A
// manager says it has let go by removing WM_STATE or setting it to Withdrawn, which is what a
// client that maps a withdrawn window again is to wait for.
bool withdrawal_unfinished(Window& w) {
#ifdef GDK_WINDOWING_X11
  GtkWidget* const widget = GTK_WIDGET(w.window);
  GdkWindow* const surface = gtk_widget_get_window(widget);
  if (gtk_widget_get_visible(widget) || !surface || !GDK_IS_X11_WINDOW(surface)) return false;
  GdkDisplay* const display = gdk_window_get_display(surface);
  const Atom wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface), wm_state, 0, 1,
                         False, wm_state, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  constexpr long withdrawn_state = 0;
  const bool held = status == Success && type == wm_state && format == 32 && count >= 1 &&
                    reinterpret_cast<const long*>(data)[0] != withdrawn_state;
  if (data) XFree(data);
  return held;
#else
  (void)w;
  return false;
#endif
}

void end_withdrawal_wait(Window& w) {
  if (w.withdrawal_wait != 0) g_source_remove(w.withdrawal_wait);
  w.withdrawal_wait = 0;
  show_when_ready(w);
  publish(w);
}

gboolean on_withdrawal_wait_over(gpointer data) {
  auto& w = *static_cast<Window*>(data);
  w.withdrawal_wait = 0;
  // A window manager that did not say so in all that time will not: this window is no longer
  // kept waiting.
  w.withdrawal_unsaid = true;
  end_withdrawal_wait(w);
  return G_SOURCE_REMOVE;
}

gboolean on_property_notify(GtkWidget*, GdkEventProperty* event, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  if (w.withdrawal_wait != 0 && event->atom == gdk_atom_intern_static_string("WM_STATE") &&
      !withdrawal_unfinished(w)) {
    end_withdrawal_wait(w);
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  cancel_pending_show(*window);
  thaw(*window);
  sway_cancel(*window);
  cancel_page_release(*window);
  // The view and its content manager may outlive the window a little; they must not call back
  // into a record that is gone.
  g_signal_handlers_disconnect_by_data(window->view, window);
  if (window->content) g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->window, window);
  const std::string label = window->label;
  unpublish(label);
  shell().windows.erase(label);
}

std::string request_uri(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

// How many navigation decisions a window remembers for the main frame's answer.
constexpr std::size_t kept_navigations = 32;

bool user_started(const Window& w, const std::string& uri) {
  for (auto it = w.recent_navigations.rbegin(); it != w.recent_navigations.rend(); ++it) {
    if (it->first == uri) return it->second;
  }
  // An address the engine did not ask about: where a redirect to another site led, which the
  // engine loads afresh in another process. It belongs to the main frame's load.
  return w.load_by_user;
}

// Asks the window's handler about a load of its main frame at `uri`; true when it may go on. A
// refused one is remembered, so that its failure and its end are not taken for a page of the
// window's. The web process sends a load that it refused already as one of the program's own
// scheme: the handler hears of the address it was for, and the load goes no further.
bool main_frame_may_load(Window& w, const std::string& uri) {
  if (!w.refused_load.empty() && w.refused_load == uri) return false;  // decided already
  const auto refused = refused_address(uri);
  const std::string& address = refused ? *refused : uri;
  const auto handler = w.on_navigation;
  bool may = !refused;
  if (handler) {
    const Navigation navigation{address, user_started(w, address)};
    may = guarded([&] { return handler(navigation); }, false) && may;
  }
  if (!may) w.refused_load = uri;
  return may;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const std::string uri = request_uri(navigation);
    // A window with the bridge holds the program's own pages and nothing else, in any frame: a
    // link dropped on it, a script or a redirect goes nowhere.
    if (window->content && !uri.starts_with(local_prefix())) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The engine does not say here which frame is to navigate: frames go on as in a browser, and
    // the main frame's navigation is decided when its answer comes, or its load fails.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    auto& recent = window->recent_navigations;
    // A redirect carries the gesture of the load it redirects.
    recent.emplace_back(uri, webkit_navigation_action_is_user_gesture(action) != FALSE);
    if (recent.size() > kept_navigations) recent.erase(recent.begin());
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    const std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // No page ever opens a window of its own; the program decides what becomes of the link.
    webkit_policy_decision_ignore(decision);
    const auto handler = window->on_new_window;
    if (handler) guarded([&] { handler(uri); });
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* raw =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const std::string uri = raw ? raw : "";
    const bool may = window->content ? uri.starts_with(local_prefix()) && !refused_address(uri)
                                     : main_frame_may_load(*window, uri);
    if (may) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The main frame's load failed before it showed anything: a load that the web process stopped
// before its request went out comes here, and so does one whose address does not answer.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                        gpointer data) {
  auto& w = *static_cast<Window*>(data);
  const std::string uri = failing_uri ? failing_uri : "";
  if (!w.refused_load.empty() && w.refused_load == uri) return TRUE;
  // Refused: no error page either; the window stays on its page.
  return main_frame_may_load(w, uri) ? FALSE : TRUE;
}

// The web process names a main-frame load it stopped, as soon as it stopped it.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), "zelto-refused-load") != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
  const CString escaped{
      g_uri_escape_string(g_variant_get_string(parameters, nullptr), nullptr, FALSE)};
  main_frame_may_load(*static_cast<Window*>(data), refused_prefix() + escaped.get());
  return TRUE;
}

// window.open() comes here without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto handler = static_cast<Window*>(data)->on_new_window;
  if (handler) guarded([&] { handler(uri ? uri : ""); });
  return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // Held events were meant for the page that is now gone; the new one asks for its state.
  if (event == WEBKIT_LOAD_COMMITTED) window->held_events.clear();
  if (event == WEBKIT_LOAD_STARTED) {
    window->refused_load.clear();
    // The main frame's load starts right after the engine asked about it.
    const auto& recent = window->recent_navigations;
    window->load_by_user = !recent.empty() && recent.back().second;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  window->page_loaded = true;
  release_free_heap_when_idle();
  if (window->show_pending) show_now(*window);
  // A refused navigation's end is no page of the window's.
  if (!window->refused_load.empty()) return;
  const auto handler = window->on_page_load;
  guarded(handler);
}

void on_show(GtkWidget*, gpointer data) {
  publish(*static_cast<Window*>(data));
  deliver_held_events(*static_cast<Window*>(data));
}

void on_hide(GtkWidget*, gpointer data) {
  publish(*static_cast<Window*>(data));
}

// sway centres the window as it maps it, and again when the window's size changes: the asked-for
// place is sent after both. A move alone (the user's, with sway's floating modifier) stays.
gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  w.sway_mapped = true;
  sway_place(w);
  return FALSE;
}

gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  const bool resized = event->width != w.configured_width || event->height != w.configured_height;
  w.configured_width = event->width;
  w.configured_height = event->height;
  if (resized && gtk_widget_get_mapped(widget)) sway_place(w);
  return FALSE;
}

// Sets one handler of a window, on the UI thread.
template <class H>
void set_handler(std::string_view label, H Window::*member, H handler) {
  call([&] {
    if (Window* window = find_window(label)) window->*member = std::move(handler);
  });
}

// Runs `operation` on the window of `label` on the UI thread; false when there is none.
bool with_window(std::string_view label, const std::function<void(Window&)>& operation) {
  bool found = false;
  call([&] {
    if (Window* window = find_window(label)) {
      found = true;
      operation(*window);
    }
  });
  return found;
}

template <class T>
std::optional<T> ask_window(std::string_view label, const std::function<T(Window&)>& question) {
  std::optional<T> answer;
  call([&] {
    if (Window* window = find_window(label)) answer = question(*window);
  });
  return answer;
}

}  // namespace

Window* find_window(std::string_view label) {
  auto& windows = shell().windows;
  const auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

// GTK 3 keeps a window that is not resizable at its content's natural size, and a web view's
// natural size is the page's, which fills the window: such a window could grow but never
// shrink. A resizable window whose minimum and maximum size are both the wanted size cannot be
// resized by the user either, and follows every new size.
void pin_size(Window& w, int width, int height) {
  GdkGeometry pinned{};
  pinned.min_width = pinned.max_width = width;
  pinned.min_height = pinned.max_height = height;
  const auto hints = GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
  gtk_window_set_geometry_hints(w.window, nullptr, &pinned, hints);
  gtk_window_resize(w.window, width, height);
  // A shown window gets its hints and its size at once, not at GTK's next layout: in between, a
  // configure with the old size passes for the answer to GTK's request, and GTK asks no more.
  GdkWindow* const surface = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (surface && gtk_widget_get_mapped(GTK_WIDGET(w.window))) {
    gdk_window_set_geometry_hints(surface, &pinned, hints);
    gdk_window_resize(surface, width, height);
  }
  w.pinned_size = {width, height};
  w.pinned_asks_left = 3;
}

// A fixed-size window configured at another size than it was pinned to asks for its size again,
// past GTK, which would not repeat a request it has had answered; a few times at most, for a
// window manager that will not give it.
gboolean on_pinned_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  if (w.pinned_asks_left <= 0) return FALSE;
  const auto [width, height] = w.pinned_size;
  if (event->width == width && event->height == height) {
    w.pinned_asks_left = 0;
    return FALSE;
  }
  --w.pinned_asks_left;
  if (GdkWindow* const surface = gtk_widget_get_window(widget)) {
    gdk_window_resize(surface, width, height);
  }
  return FALSE;
}

bool create_window_now(const WindowSpec& spec) {
  Shell& s = shell();
  if (!s.context || spec.label.empty() || find_window(spec.label)) return false;
  const auto width = logical_length(spec.width);
  const auto height = logical_length(spec.height);
  if (!width || !height) return false;

  auto record = std::make_unique<Window>();
  Window& w = *record;
  w.label = spec.label;
  w.own_pages = spec.url.starts_with(local_prefix());
  w.release_page_after = spec.release_page_after;
  Ref<WebKitUserContentManager> content;
  if (spec.bridge) content = make_bridge(w);
  w.content = content.get();
  if (content) {
    const Ref<WebKitSettings> settings{builtin_page_settings()};
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context.get(),
                                          "user-content-manager", content.get(), "settings",
                                          settings.get(), nullptr));
  } else {
    w.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context.get(), nullptr));
  }
  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWidget* const widget = GTK_WIDGET(w.window);
  give_application_icon(w.window);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));

  gtk_window_set_title(w.window, spec.title.c_str());
  w.fixed_size = !spec.resizable;
  if (w.fixed_size) {
    pin_size(w, *width, *height);
  } else {
    gtk_window_set_default_size(w.window, *width, *height);
    if (spec.min_width > 0 || spec.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = logical_length(spec.min_width).value_or(0);
      geometry.min_height = logical_length(spec.min_height).value_or(0);
      gtk_window_set_geometry_hints(w.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
  }
  gtk_window_set_decorated(w.window, spec.decorations);
  gtk_window_set_keep_above(w.window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(w.window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(w.window, spec.skip_taskbar);
  if (spec.all_workspaces) gtk_window_stick(w.window);
  gtk_window_set_accept_focus(w.window, spec.focusable);
  gtk_window_set_focus_on_map(w.window, spec.focusable);

  gobject::connect(widget, signals::delete_event, on_delete, &w);
  gobject::connect(widget, gobject::notify("notify::is-active"), on_active_changed, &w);
  gobject::connect(widget, signals::destroy, on_destroy, &w);
  gobject::connect(widget, signals::show, on_show, &w);
  gobject::connect(widget, signals::hide, on_hide, &w);
  if (w.fixed_size) gobject::connect(widget, signals::configure_event, on_pinned_configure, &w);
  gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
  gobject::connect(widget, signals::property_notify_event, on_property_notify, &w);
  if (sway_socket()) {
    gobject::connect(widget, signals::map_event, on_map_event, &w);
    gobject::connect(widget, signals::configure_event, on_configure_event, &w);
  }
  gobject::connect(w.view, signals::decide_policy, on_decide_policy, &w);
  gobject::connect(w.view, signals::create, on_create, &w);
  gobject::connect(w.view, signals::load_changed, on_load_changed, &w);
  gobject::connect(w.view, signals::load_failed, on_load_failed, &w);
  gobject::connect(w.view, signals::user_message_received, on_user_message, &w);

  s.windows.emplace(spec.label, std::move(record));
  gtk_widget_show(GTK_WIDGET(w.view));
  if (spec.visible) {
    gtk_widget_show(widget);
  } else {
    // A hidden window still gets its native window now, so the first show is quick and the
    // window server knows the window from the start.
    gtk_widget_realize(widget);
  }
  publish(w);
  webkit_web_view_load_uri(w.view, spec.url.c_str());
  return true;
}

GtkWindow* window_of(std::string_view label) {
  Window* window = find_window(label);
  return window ? window->window : nullptr;
}

WebKitWebView* web_view_of(std::string_view label) {
  Window* window = find_window(label);
  return window ? window->view : nullptr;
}

}  // namespace gtk

using gtk::Window;

bool create_window(const WindowSpec& spec) {
  bool created = false;
  call([&] { created = gtk::create_window_now(spec); });
  return created;
}

bool window_exists(std::string_view label) {
  return gtk::published_visibility(label).has_value();
}

bool show(std::string_view label) {
  return gtk::with_window(label, [](Window& w) {
    gtk::page_to_show(w);
    if (w.withdrawal_wait != 0) {
      // shown when the wait ends
    } else if (!w.withdrawal_unsaid && gtk::withdrawal_unfinished(w)) {
      w.withdrawal_wait = g_timeout_add(gtk::withdrawal_wait_ms, gtk::on_withdrawal_wait_over, &w);
    } else {
      gtk::show_when_ready(w);
    }
    gtk::publish(w);
  });
}

bool hide(std::string_view label) {
  return gtk::with_window(label, [](Window& w) {
    gtk::cancel_pending_show(w);
    gtk::thaw(w);
    gtk_widget_hide(GTK_WIDGET(w.window));
    gtk::publish(w);
    gtk::page_hidden(w);
    gtk::release_free_heap_when_idle();
  });
}

bool focus(std::string_view label) {
  return gtk::with_window(label, [](Window& w) {
    if (w.show_pending || w.withdrawal_wait != 0) {
      w.focus_pending = true;
    } else {
      gtk::present(w);
    }
  });
}

bool restore(std::string_view label) {
  return gtk::with_window(label, [](Window& w) { gtk_window_deiconify(w.window); });
}

bool set_inner_size(std::string_view label, double width, double height) {
  const auto w = gtk::logical_length(width);
  const auto h = gtk::logical_length(height);
  if (!w || !h) return false;
  return gtk::with_window(label, [&](Window& window) {
    if (window.fixed_size) {
      gtk::pin_size(window, *w, *h);
    } else {
      gtk_window_resize(window.window, *w, *h);
    }
  });
}

bool set_outer_position(std::string_view label, std::int32_t x, std::int32_t y) {
  return gtk::with_window(label, [&](Window& w) {
    // GTK places windows in logical pixels: the physical position over the window's scale.
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    const int lx = static_cast<int>(std::lround(x / scale));
    const int ly = static_cast<int>(std::lround(y / scale));
    w.asked_position = {lx, ly};
    // A mapped window's configure request would have sway centre it again.
    if (gtk_widget_get_mapped(GTK_WIDGET(w.window)) && gtk::sway_socket()) {
      gtk::sway_place(w);
    } else {
      gtk_window_move(w.window, lx, ly);
      gtk::sway_place_first_map(w);
    }
  });
}

std::optional<bool> is_visible(std::string_view label) {
  return gtk::published_visibility(label);
}

std::optional<double> scale_factor(std::string_view label) {
  return gtk::ask_window<double>(
      label, [](Window& w) -> double { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); });
}

std::optional<double> text_scale(std::string_view label) {
  return gtk::ask_window<double>(label, [](Window& w) -> double {
    // The web view zooms its page by the font resolution over 96 dpi: Xft.dpi or the session's
    // XSETTINGS (GNOME's text scaling factor), times GDK_DPI_SCALE.
    const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(w.window)));
    return dpi > 0 ? dpi / 96 : 1.0;
  });
}

std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) {
  std::optional<Monitor> found;
  call([&] {
    GdkDisplay* const display = gdk_display_get_default();
    if (!display) return;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkMonitor* const monitor = gdk_display_get_monitor(display, i);
      const double scale = gdk_monitor_get_scale_factor(monitor);
      GdkRectangle r;
      gdk_monitor_get_geometry(monitor, &r);
      if (x < r.x * scale || x >= (r.x + r.width) * scale || y < r.y * scale ||
          y >= (r.y + r.height) * scale) {
        continue;
      }
      found = gtk::screen_record(monitor).monitor;
      return;
    }
  });
  return found;
}

std::optional<Screen> primary_monitor() {
  std::optional<Screen> found;
  call([&] {
    GdkDisplay* const display = gdk_display_get_default();
    if (!display) return;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) found = gtk::screen_record(monitor);
  });
  return found;
}

bool navigate(std::string_view label, std::string_view url) {
  const std::string uri(url);
  return gtk::with_window(label, [&](Window& w) {
    // A load starts a released page's web process anew.
    w.page_released = false;
    webkit_web_view_load_uri(w.view, uri.c_str());
  });
}

std::optional<std::string> current_url(std::string_view label) {
  return gtk::ask_window<std::string>(label, [](Window& w) {
    if (w.page_released) return w.released_uri;
    const char* uri = webkit_web_view_get_uri(w.view);
    return std::string(uri ? uri : "");
  });
}

void on_focus_lost(std::string_view label, std::function<void()> handler) {
  gtk::set_handler(label, &Window::on_focus_lost, std::move(handler));
}

void on_navigation(std::string_view label, std::function<bool(const Navigation&)> handler) {
  gtk::set_handler(label, &Window::on_navigation, std::move(handler));
}

void on_new_window(std::string_view label, std::function<void(const std::string& url)> handler) {
  gtk::set_handler(label, &Window::on_new_window, std::move(handler));
}

void on_page_load(std::string_view label, std::function<void()> handler) {
  gtk::set_handler(label, &Window::on_page_load, std::move(handler));
}

void on_close(std::string_view label, std::function<bool()> handler) {
  gtk::set_handler(label, &Window::on_close, std::move(handler));
}

}  // namespace zelto::platform
