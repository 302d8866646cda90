// sway floats the popover (its size is fixed) but centres it in the workspace on every map and
// every configure request, whatever position the window asks for; the program stays an X11
// client under XWayland there and tells sway the place through its IPC, naming the window by its
// own X11 id (`[id=N] move absolute position X Y`), which keeps the tray, the focus handling and
// the dashboard as on every X11 desktop. sway finds no window for a command while it does not
// manage it yet, and runs a `for_window` rule once in the life of an X window, which the popover
// keeps across shows: so a rule places the first map before sway shows it, and every later map
// and resize is followed by the move, as soon as sway has the window in its tree. Until then
// sway shows it in the middle for a moment.

#include "platform/gtk/sway.h"

#include "platform/sway/ipc.h"

#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace zelto::platform::gtk {

namespace {

// How often, and how far apart, a move is tried again while sway does not manage the window yet
// (the map reaches the program before sway puts the window into its tree).
constexpr int kTries = 40;
constexpr guint kRetryMs = 25;

std::optional<unsigned long> x11_id(Window& w) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* const surface = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (surface && GDK_IS_X11_WINDOW(surface)) return gdk_x11_window_get_xid(surface);
#endif
  (void)w;
  return std::nullopt;
}

bool move_now(Window& w) {
  const auto socket = sway_socket();
  const auto id = x11_id(w);
  if (!socket || !id || !w.asked_position) return true;  // nothing to do, nothing to retry
  const auto [x, y] = *w.asked_position;
  const auto reply = sway::request(*socket, sway::Message::command, sway::move_command(*id, x, y));
  return reply && sway::command_succeeded(*reply);
}

gboolean retry(gpointer data) {
  auto& w = *static_cast<Window*>(data);
  if (move_now(w) || ++w.sway_tries >= kTries) {
    w.sway_retry = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::optional<std::string> sway_socket() {
  // Checked once per socket: a SWAYSOCK left over from another session names no one.
  static std::optional<std::string> answered;
  static std::optional<std::string> refused;
  const auto path = sway::socket_path();
  if (!path || path == refused) return std::nullopt;
  if (path == answered) return path;
  if (sway::request(*path, sway::Message::version)) {
    answered = path;
    return path;
  }
  refused = path;
  return std::nullopt;
}

std::vector<sway::Output> sway_outputs() {
  const auto socket = sway_socket();
  if (!socket) return {};
  const auto outputs = sway::request(*socket, sway::Message::outputs);
  const auto workspaces = sway::request(*socket, sway::Message::workspaces);
  if (!outputs || !workspaces) return {};
  return sway::parse_outputs(*outputs, *workspaces);
}

void sway_place(Window& w) {
  sway_cancel(w);
  if (move_now(w)) return;
  w.sway_retry = g_timeout_add(kRetryMs, retry, &w);
}

void sway_place_first_map(Window& w) {
  if (w.sway_mapped || w.sway_rule || !w.asked_position) return;
  const auto socket = sway_socket();
  const auto id = x11_id(w);
  if (!socket || !id) return;
  const auto [x, y] = *w.asked_position;
  const auto reply =
      sway::request(*socket, sway::Message::command, sway::first_map_rule(*id, ::getpid(), x, y));
  w.sway_rule = reply && sway::command_succeeded(*reply);
}

void sway_cancel(Window& w) {
  if (w.sway_retry != 0) g_source_remove(w.sway_retry);
  w.sway_retry = 0;
  w.sway_tries = 0;
}

}  // namespace zelto::platform::gtk
