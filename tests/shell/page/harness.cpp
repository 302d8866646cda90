#include "harness.h"

#include "views.h"

#include "gobject/handle.h"
#include "lib/manifest.h"
#include "lib/popover.h"
#include "platform/gtk/access.h"
#include "platform/platform.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

// Last: Xlib defines short macro names (None, True, Status).
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace zelto::page_test {
std::vector<platform::PageFile> renderer_files();

namespace {

constexpr std::string_view mark_command = "test:mark";

std::string label() {
  return std::string(kPopoverLabel);
}

std::string page_url() {
  return std::string(kLocalOrigin) + "/renderer/popover.html";
}

// The size last given to the window; 0 until then.
PopoverSize window_size;

// Resizes the popover as the program's fit_popover does, for the page's height in CSS pixels.
void set_height(double height) {
  window_size = popover_size(height, platform::text_scale(label()).value_or(1.0));
  platform::set_inner_size(label(), window_size.width, window_size.height);
}

platform::Reply answer(const platform::Call& call) {
  const Commands& c = commands();
  json args = json::parse(call.args_json, nullptr, false);
  if (call.command == "get_state") {
    if (c.fail_get_state) return {false, "", "the test has no state"};
    return {true, c.state.dump(), ""};
  }
  if (c.failing.contains(call.command)) return {false, "", "the test refuses " + call.command};
  if (call.command == "fit_popover" && args.is_object() && args["height"].is_number()) {
    set_height(args["height"].get<double>());
  }
  return {true, "null", ""};
}

std::vector<platform::Call>& recorded() {
  return shell_test::commands().calls;
}

bool asked_for_state() {
  return std::any_of(recorded().begin(), recorded().end(),
                     [](const platform::Call& call) { return call.command == "get_state"; });
}

Display* x_display() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Sets `flag` when the view has taken a GDK event of the kind the handler is connected to; the
// view's own handler runs right after and hands the event on to the page.
gboolean note_event(GtkWidget*, GdkEvent*, gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return FALSE;
}

bool sent_to_view(const char* signal, const std::function<bool()>& send) {
  WebKitWebView* view = platform::gtk::web_view_of(label());
  if (!view) return false;
  bool seen = false;
  const gulong id = gobject::connect(view, gobject::Signal<GtkWidget, gboolean, GdkEvent*>{signal},
                                     note_event, &seen);
  bool sent = send();
  XFlush(x_display());
  sent = sent && wait_until([&] { return seen; });
  g_signal_handler_disconnect(view, id);
  return sent;
}

// Gives the window and its web view the keyboard focus, as showing the popover does.
bool focus_view() {
  GtkWindow* window = platform::gtk::window_of(label());
  WebKitWebView* view = platform::gtk::web_view_of(label());
  if (!window || !view) return false;
  platform::focus(label());
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return wait_until([&] { return gtk_window_is_active(window) == TRUE; });
}

}  // namespace

Commands& commands() {
  static Commands instance;
  return instance;
}

bool page_sent_calls() {
  return !recorded().empty();
}

int run_shell(const std::function<int()>& body) {
  // What the program answers before its first poll.
  commands().state = placeholder_view("loading");
  shell_test::commands().answer = answer;
  platform::Config config;
  config.app_id = "test.zelto.Page";
  config.scheme = std::string(kPageScheme);
  config.content_security_policy = content_security_policy();
  config.files = renderer_files();
  config.windows = declared_windows();
  for (auto& window : config.windows) window.visible = true;
  shell_test::script_commands(config);
  return shell_test::run(config, [body] {
    // The page loads while the shell starts; the tests begin on a page that has settled.
    if (!wait_until(asked_for_state) || !js("return true;")) {
      std::fprintf(stderr, "the popover page did not load\n");
      return 1;
    }
    recorded().clear();
    return body();
  });
}

std::optional<json> js(const std::string& body) {
  const shell_test::Js result = shell_test::js(label(), body);
  if (!result.ok) {
    std::fprintf(stderr, "the page gave no value (%s): %s\n", result.error.c_str(), body.c_str());
    return std::nullopt;
  }
  return json::parse(result.json, nullptr, false);
}

bool load_page() {
  recorded().clear();
  if (!platform::navigate(label(), page_url())) return false;
  // The answer is on its way once the page asked; the script after it runs once it arrived.
  return wait_until(asked_for_state) && js("return true;").has_value();
}

void push(const json& view) {
  if (!platform::emit(label(), "zelto://state", view.dump())) {
    ADD_FAILURE() << "the View did not reach the page";
    return;
  }
  // Scripts reach the page in the order they were sent: this one runs after the render.
  if (!js("return true;")) ADD_FAILURE() << "the page did not render the View";
}

std::vector<PageCall> take_calls() {
  const std::string mark(mark_command);
  // The page's calls travel one after another, so when the mark is answered every call sent
  // before it has been recorded.
  if (!js("await window.__ZELTO__.invoke(\"" + mark + "\"); return true;")) {
    ADD_FAILURE() << "the page's calls could not be collected";
  }
  auto& calls = recorded();
  const auto last = std::find_if(calls.rbegin(), calls.rend(),
                                 [&](const platform::Call& call) { return call.command == mark; });
  const auto end = last == calls.rend() ? calls.begin() : last.base();
  std::vector<PageCall> taken;
  for (auto it = calls.begin(); it != end; ++it) {
    if (it->command != mark) {
      taken.push_back({it->command, json::parse(it->args_json, nullptr, false)});
    }
  }
  calls.erase(calls.begin(), end);
  return taken;
}

// Waits until the page has the window's size, in CSS pixels at the page's zoom: a resize in
// flight moves what is pinned to the bottom.
bool settled() {
  if (window_size.height == 0) return true;
  const std::string z = std::to_string(platform::text_scale(label()).value_or(1.0));
  const std::string width = std::to_string(std::lround(window_size.width));
  const std::string height = std::to_string(std::lround(window_size.height));
  return js("while (Math.abs(innerWidth * " + z + " - " + width + ") >= " + z +
            " || Math.abs(innerHeight * " + z + " - " + height + ") >= " + z +
            ") await new Promise((r) => addEventListener('resize', r, {once: true}));"
            "return true;")
      .has_value();
}

bool resize(int height) {
  set_height(height);
  return settled();
}

bool set_text_scale(double scale) {
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<int>(scale * 96 * 1024),
               nullptr);
  // The engine zooms the page at once; the page then asks for the size that goes with it.
  const auto zoomed = js("const want = " + std::to_string(scale) +
                         ";"
                         "while (Math.abs(outerWidth / innerWidth - want) > 0.02)"
                         "  await new Promise((r) => addEventListener('resize', r, {once: true}));"
                         "return true;");
  return zoomed && settled();
}

bool set_desktop_setting(const char* setting, bool value, const std::string& query) {
  g_object_set(gtk_settings_get_default(), setting, value ? TRUE : FALSE, nullptr);
  const std::string q = json(query).dump();
  return js("const q = matchMedia(" + q +
            ");"
            "while (!q.matches) await new Promise((r) => q.addEventListener('change', r, "
            "{once: true}));"
            "return true;")
      .has_value();
}

WindowSize window_size_now() {
  WindowSize size;
  if (GtkWindow* window = platform::gtk::window_of(label())) {
    gtk_window_get_size(window, &size.width, &size.height);
  }
  return size;
}

bool point_at(const std::string& id) {
  if (!settled()) return false;
  const auto box = js("const r = document.getElementById(" + json(id).dump() +
                      ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];");
  if (!box || !box->is_array()) return false;
  WebKitWebView* view = platform::gtk::web_view_of(label());
  if (!view || !focus_view()) return false;
  // From CSS pixels in the zoomed page to physical pixels on the screen.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view));
  int x = 0, y = 0;
  gdk_window_get_origin(surface, &x, &y);
  if (!gtk_widget_get_has_window(GTK_WIDGET(view))) {
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(view), &at);
    x += at.x;
    y += at.y;
  }
  const int scale = gdk_window_get_scale_factor(surface);
  const double zoom = platform::text_scale(label()).value_or(1.0);
  x = (x + static_cast<int>((*box)[0].get<double>() * zoom)) * scale;
  y = (y + static_cast<int>((*box)[1].get<double>() * zoom)) * scale;
  Display* display = x_display();
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  return js("const e = document.getElementById(" + json(id).dump() +
            ");"
            "while (!e.matches(':hover')) await new Promise((r) => setTimeout(r, 10));"
            "return true;")
      .has_value();
}

bool pointer_away() {
  Display* display = x_display();
  // The far corner of the screen, away from the window.
  XTestFakeMotionEvent(display, -1, DisplayWidth(display, DefaultScreen(display)) - 1,
                       DisplayHeight(display, DefaultScreen(display)) - 1, CurrentTime);
  XFlush(display);
  return js("while (document.querySelector('button:hover, input:hover'))"
            "  await new Promise((r) => setTimeout(r, 10));"
            "return true;")
      .has_value();
}

bool mouse_button(bool down) {
  Display* display = x_display();
  return sent_to_view(down ? "button-press-event" : "button-release-event", [&] {
    return XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime) != 0;
  });
}

bool click(const std::string& id) {
  return point_at(id) && mouse_button(true) && mouse_button(false);
}

bool press_key(unsigned keyval) {
  WebKitWebView* view = platform::gtk::web_view_of(label());
  if (!view || !focus_view()) return false;
  Display* display = x_display();
  const KeyCode code = XKeysymToKeycode(display, keyval);
  if (code == 0) return false;
  return sent_to_view("key-press-event",
                      [&] { return XTestFakeKeyEvent(display, code, True, CurrentTime) != 0; }) &&
         sent_to_view("key-release-event",
                      [&] { return XTestFakeKeyEvent(display, code, False, CurrentTime) != 0; });
}

bool start_accessibility_bus(const std::string& launcher) {
  const char* argv[] = {launcher.c_str(), "--launch-immediately", nullptr};
  gobject::Handle<GError> error;
  // Left running: it ends with the session's process group.
  const gobject::Handle<GSubprocess> bus{
      g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDERR_SILENCE, error.out())};
  if (!bus) {
    std::fprintf(stderr, "no accessibility bus: %s\n", error->message);
    return false;
  }
  const gobject::Handle<GDBusConnection> session{
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out())};
  if (!session) return false;
  for (int i = 0; i < 200; ++i) {
    const gobject::Handle<GVariant> address{g_dbus_connection_call_sync(
        session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr)};
    if (address) return true;
    g_usleep(50 * 1000);
  }
  std::fprintf(stderr, "the accessibility bus did not come up\n");
  return false;
}

std::optional<json> accessibility_tree(const std::string& reader) {
  const std::string app = g_get_prgname() ? g_get_prgname() : "";
  const char* argv[] = {reader.c_str(), app.c_str(), nullptr};
  gobject::Handle<GError> error;
  const gobject::Handle<GSubprocess> child{
      g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out())};
  if (!child) {
    std::fprintf(stderr, "%s: %s\n", reader.c_str(), error->message);
    return std::nullopt;
  }
  struct Outcome {
    bool done = false;
    std::string out;
  };
  auto outcome = std::make_shared<Outcome>();
  g_subprocess_communicate_utf8_async(
      child.get(), nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Outcome>> out{
            static_cast<std::shared_ptr<Outcome>*>(data)};
        gobject::Handle<char> text;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, text.out(), nullptr,
                                             nullptr);
        (*out)->out = text ? text.get() : "";
        (*out)->done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  if (!wait_until([&] { return outcome->done; }, 60s)) return std::nullopt;
  json tree = json::parse(outcome->out, nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return tree;
}

namespace {

// Hands what the window shows to `use`, once the page is laid out at the window's size and the
// gauge has eased to its width.
bool with_snapshot(const std::function<bool(cairo_surface_t*)>& use) {
  // Why a snapshot is missing goes to the log: a rare failure must say which step it was.
  if (!settled()) {
    std::fprintf(stderr, "snapshot: the window did not settle at its size\n");
    return false;
  }
  if (!js("await Promise.all(document.getAnimations().map((a) => a.finished)); return true;")) {
    std::fprintf(stderr, "snapshot: the page's animations did not finish\n");
    return false;
  }
  WebKitWebView* view = platform::gtk::web_view_of(label());
  if (!view) return false;
  struct Outcome {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
  };
  auto outcome = std::make_shared<Outcome>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Outcome>> out{
            static_cast<std::shared_ptr<Outcome>*>(data)};
        GError* error = nullptr;
        (*out)->surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const gobject::Handle<GError> owned{error};
        if (error) (*out)->error = error->message;
        (*out)->done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  if (!wait_until([&] { return outcome->done; }) || !outcome->surface) {
    std::fprintf(stderr, "snapshot: the engine gave none (%s)\n",
                 outcome->done ? outcome->error.c_str() : "no answer");
    return false;
  }
  const bool used = use(outcome->surface);
  cairo_surface_destroy(outcome->surface);
  return used;
}

}  // namespace

bool snapshot(const std::string& path) {
  return with_snapshot([&](cairo_surface_t* surface) {
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  });
}

std::optional<Rgb> pixel_at(const std::string& id, double fx, double fy) {
  const double zoom = platform::text_scale(label()).value_or(1.0);
  std::optional<Rgb> found;
  with_snapshot([&](cairo_surface_t* surface) {
    // Where the element lies as the picture shows it, the window at its size: read before, a
    // resize in flight would still move what is pinned to the bottom.
    const auto box = js("const r = document.getElementById(" + json(id).dump() +
                        ").getBoundingClientRect(); return [r.x + r.width * " + std::to_string(fx) +
                        ", r.y + r.height * " + std::to_string(fy) + "];");
    if (!box || !box->is_array()) return false;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int x = static_cast<int>((*box)[0].get<double>() * zoom);
    const int y = static_cast<int>((*box)[1].get<double>() * zoom);
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24) {
      return false;
    }
    if (x < 0 || y < 0 || x >= width || y >= height) {
      std::fprintf(stderr, "snapshot: %s at %d, %d lies outside the %d x %d picture\n", id.c_str(),
                   x, y, width, height);
      return false;
    }
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    found = Rgb{int(pixel >> 16 & 0xff), int(pixel >> 8 & 0xff), int(pixel & 0xff)};
    return true;
  });
  return found;
}

}  // namespace zelto::page_test
