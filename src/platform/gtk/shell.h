#pragma once

// What the parts of the GTK shell share. Everything here belongs to the UI thread unless said
// otherwise; other threads reach it only through post() and call().

#include "base/guarded.h"
#include "gobject/handle.h"
#include "platform/bridge/held_events.h"
#include "platform/bridge/page_file.h"
#include "platform/platform.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::gobject {
template <>
struct Traits<WebKitUserScript> {
  static void release(WebKitUserScript* p) { webkit_user_script_unref(p); }
};
}  // namespace zelto::gobject

namespace zelto::platform::gtk {

// A strong reference to a GObject.
template <class T>
using Ref = gobject::Handle<T>;
using Bytes = gobject::Handle<GBytes>;
// A string that GLib allocated.
using CString = gobject::Handle<char>;

struct Window {
  std::string label;
  GtkWindow* window = nullptr;  // GTK's list of toplevels owns it until it is destroyed
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // bridge windows only; the view owns it
  bool fixed_size = false;  // not resizable by the user: its size is pinned by geometry hints
  bool own_pages = false;   // created at a built-in page: the only kind the built-in scheme serves
  // Whether the user started each recent navigation of any frame, newest last: the engine says
  // so when it asks, and which frame a navigation is for only once its answer comes.
  std::vector<std::pair<std::string, bool>> recent_navigations;  // url, user started
  // The main frame's load that the navigation handler refused, until the next one starts.
  std::string refused_load;
  bool load_by_user = false;  // whether the user started the main frame's latest load
  std::function<void()> on_focus_lost;
  std::function<bool(const Navigation&)> on_navigation;
  std::function<void(const std::string&)> on_new_window;
  std::function<void()> on_page_load;
  std::function<bool()> on_close;
  // A window asked to show before its first page has loaded waits for it, so that it never
  // shows an empty view: `show_pending` until then, with the focus too when that was asked.
  bool page_loaded = false;
  bool show_pending = false;
  bool focus_pending = false;
  guint show_fallback = 0;  // the timeout that shows it anyway
  // Shown again before the window manager has let go of it from the last hide: the show waits
  // for that, or for `withdrawal_wait` to end (windows.cpp says why).
  guint withdrawal_wait = 0;
  bool withdrawal_unsaid = false;  // a wait ran out: this window manager does not say
  // Shown with news for its page, the window paints nothing until the page has drawn it:
  // `frozen` until then, or until `thaw_fallback` ends the wait. Each such show has its serial.
  unsigned show_serial = 0;
  bool frozen = false;
  guint thaw_fallback = 0;
  // The size a fixed-size window was last given, and how often it may still be asked of the
  // window manager again: a request that crosses the size hints' change can be answered with
  // the old size, which GTK then takes as final, and the window would keep it.
  std::pair<int, int> pinned_size;
  int pinned_asks_left = 0;
  // Hidden pages that give their memory back (release.cpp).
  std::optional<std::chrono::milliseconds> release_page_after;
  guint release_timer = 0;     // runs while the window is hidden
  bool page_released = false;  // its web process ended; the next show loads the page again
  std::string released_uri;    // the page it showed then
  // Events sent while the window is hidden, the last of each name in the order sent: delivered
  // when it is shown, dropped when another page takes its place.
  bridge::HeldEvents held_events;  // scripts that deliver them
  // The outer position last asked for, in GDK's logical root coordinates. On sway, which centres
  // a floating XWayland window on its map and on its resizes, it is told again through its IPC.
  std::optional<std::pair<int, int>> asked_position;
  guint sway_retry = 0;  // retries a move that sway could not make yet (the window not managed)
  int sway_tries = 0;
  bool sway_mapped = false;  // sway has mapped the window once: no rule of sway's runs for it again
  bool sway_rule = false;    // the rule for its first map is set
  int configured_width = 0, configured_height = 0;
};

struct Shell {
  Config config;
  std::map<std::string, const PageFile*, std::less<>> files;  // by path
  std::map<std::string, Bytes, std::less<>> decompressed;     // by path, filled on first use
  GApplication* app = nullptr;
  Ref<WebKitWebContext> context;
  WebKitCookieManager* cookies = nullptr;  // the context's
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  bool started = false;
  std::optional<std::string> error;  // why the loop was ended during start-up
};

using bridge::decompress;

using zelto::guarded;

// The one shell of the process; it lives until the process ends.
Shell& shell();

Window* find_window(std::string_view label);

// Whether the event loop runs, so that work posted from elsewhere gets done. Any thread.
bool loop_running();

// Runs the main context until `done` holds or `timeout` has passed; true when done. UI thread.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Serves the built-in files from the shell's context.
void register_scheme(Shell& shell);
// Loads the web-process module of the navigation rule into the context's web processes, where
// it can be found; call before the first web view.
void use_web_extension(Shell& shell);
// A main-frame load that the web process refused comes as one of the program's own scheme: this
// prefix and the address it was for, escaped; refused_address() reads that address back.
std::string refused_prefix();
std::optional<std::string> refused_address(std::string_view uri);
bool create_window_now(const WindowSpec& spec);

// The bridge of a window whose spec asks for it: its own content manager with the message handler
// and the page script.
Ref<WebKitUserContentManager> make_bridge(Window& window);
// Runs the scripts of the events `window` held while it was hidden.
void deliver_held_events(Window& window);

// A hidden window's page: when it is hidden, the wait before its web process ends begins; before
// it is shown again, the wait ends or the released page loads again.
void page_hidden(Window& window);
void page_to_show(Window& window);
void cancel_page_release(Window& window);
// Once the loop has nothing else to do: the heap's free pages back to the system, after a burst
// of work (a page loaded, a window hidden) that freed them.
void release_free_heap_when_idle();
std::string local_prefix();  // "<scheme>://localhost/"

// The smallest of the pictures built into the program as every window's icon, for GTK's own use.
void set_default_icon();

// Gives the window the application icon in every size built into the program, once it is
// realized.
void give_application_icon(GtkWindow* window);

}  // namespace zelto::platform::gtk
