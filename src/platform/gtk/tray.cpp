// The tray icon: its pictures, the switch between the two ways onto a panel, and the calls of
// platform.h, each carried out on the UI thread.

#include "platform/gtk/tray.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

namespace zelto::platform {
namespace gtk {
namespace {

// The one icon; it lives until the process ends, as the poller may still set its tooltip.
Tray* the_tray = nullptr;

struct Token {
  std::string value;
  gint64 given_at = 0;  // monotonic microseconds
};
std::optional<Token> activation_token;  // UI thread only
constexpr gint64 token_life_us = 2 * G_USEC_PER_SEC;

// gdk-pixbuf's PNG loader (2.42) takes a PNG that ends early for a whole one, leaving the rows it
// never got blank, so the chunks are walked to the closing IEND first. This goes once the loader
// reports such a file as an error.
bool png_complete(std::string_view png) {
  constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
  if (!png.starts_with(signature)) return false;
  std::size_t at = signature.size();
  // Each chunk: a 4-byte big-endian length, a 4-byte type, the data, a 4-byte CRC.
  while (png.size() - at >= 12) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(png[at + i]);
    if (length > png.size() - at - 12) return false;
    if (png.substr(at + 4, 4) == "IEND") return true;
    at += 12 + std::size_t{length};
  }
  return false;
}

// The stored image as a pixbuf, or why it is none.
Result<Ref<GdkPixbuf>> decode_image(std::string_view png_brotli) {
  const auto png = decompress(png_brotli);
  if (!png) return fail("the tray image is not Brotli-compressed");
  if (!png_complete(*png)) return fail("the tray image is not a whole PNG");
  gobject::Handle<GError> error;
  const Ref<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", error.out())};
  if (!loader) return fail(std::string("no PNG loader: ") + error->message);
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(), error.out());
  // Closed in any case: a loader left open complains when it is finalized.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
  if (!written || !closed) {
    return fail(std::string("the tray image does not decode: ") +
                (error ? error->message : "incomplete data"));
  }
  GdkPixbuf* const pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return fail("the tray image does not decode");
  return gobject::ref(pixbuf);
}

// The folder that holds the installed icon theme with `name` in it: <prefix>/share/icons beside
// the installed <prefix>/bin, else the source tree's icons/ for a program run from its build
// folder; empty when neither has the icon.
std::string icon_theme_path(const std::string& name) {
  const auto holds = [&](const std::string& dir) {
    const CString hicolor{g_build_filename(dir.c_str(), "hicolor", nullptr)};
    const gobject::Handle<GDir> sizes{g_dir_open(hicolor.get(), 0, nullptr)};
    if (!sizes) return false;
    while (const char* size = g_dir_read_name(sizes.get())) {
      for (const char* ext : {".png", ".svg"}) {
        const std::string file = name + ext;
        const CString path{g_build_filename(hicolor.get(), size, "apps", file.c_str(), nullptr)};
        if (g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) return true;
      }
    }
    return false;
  };
  if (name.empty()) return {};
  const CString exe{g_file_read_link("/proc/self/exe", nullptr)};
  if (exe) {
    const CString bin{g_path_get_dirname(exe.get())};
    const CString prefix{g_path_get_dirname(bin.get())};
    const CString installed{g_build_filename(prefix.get(), "share", "icons", nullptr)};
    if (holds(installed.get())) return installed.get();
  }
#ifdef ZELTO_SOURCE_ICONS
  if (holds(ZELTO_SOURCE_ICONS)) return ZELTO_SOURCE_ICONS;
#endif
  return {};
}

std::optional<TrayError> create_now(const TrayConfig& config) {
  if (the_tray) return TrayError{false, "there is a tray icon already"};
  if (config.images_brotli.empty()) return TrayError{true, "there is no tray image"};
  auto tray = std::make_unique<Tray>();
  for (const std::string_view stored : config.images_brotli) {
    Result<Ref<GdkPixbuf>> image = decode_image(stored);
    if (!image) return TrayError{true, image.error().message};
    tray->images.push_back(std::move(image).value());
  }
  std::sort(tray->images.begin(), tray->images.end(), [](const auto& a, const auto& b) {
    return gdk_pixbuf_get_width(a.get()) < gdk_pixbuf_get_width(b.get());
  });
  tray->config = config;
  tray->tooltip = config.tooltip;
  tray->icon_theme_path = icon_theme_path(config.icon_name);

  gobject::Handle<GError> error;
  Ref<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out())};
  // With a bus the item waits there for a watcher; until one takes it, or when none is there,
  // hosts_changed makes the XEmbed icon.
  const Result<void> started = bus ? start_sni(*tray, std::move(bus)) : start_xembed(*tray);
  if (!started) return TrayError{false, started.error().message};
  the_tray = tray.release();
  return std::nullopt;
}

Tray* tray_with_id(std::string_view id) {
  return the_tray && the_tray->config.id == id ? the_tray : nullptr;
}

}  // namespace

double scale_at(double x, double y) {
  GdkDisplay* const display = gdk_display_get_default();
  if (!display) return 1;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* const monitor = gdk_display_get_monitor(display, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
      return gdk_monitor_get_scale_factor(monitor);
    }
  }
  return 1;
}

Point physical_point(double x, double y) {
  const double scale = scale_at(x, y);
  return {x * scale, y * scale};
}

bool on_a_monitor(double x, double y) {
  GdkDisplay* const display = gdk_display_get_default();
  if (!display) return false;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* const monitor = gdk_display_get_monitor(display, i);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    if (x >= r.x * scale && x < (r.x + r.width) * scale && y >= r.y * scale &&
        y < (r.y + r.height) * scale) {
      return true;
    }
  }
  return false;
}

Point pointer_position() {
  GdkDisplay* const display = gdk_display_get_default();
  GdkSeat* const seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* const pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return physical_point(x, y);
}

GdkPixbuf* image_for(const Tray& tray, int size) {
  for (const Ref<GdkPixbuf>& image : tray.images) {
    if (gdk_pixbuf_get_width(image.get()) >= size) return image.get();
  }
  return tray.images.back().get();
}

void hosts_changed(Tray& tray) {
  const bool on_watcher = tray.sni && tray.sni->hosted;
  if (on_watcher && tray.xembed) stop_xembed(tray);
  // A failure leaves the item on the bus to wait for a watcher.
  if (!on_watcher && !tray.xembed) (void)start_xembed(tray);
}

void set_activation_token(std::string token) {
  activation_token = Token{std::move(token), g_get_monotonic_time()};
}

std::optional<std::string> take_activation_token() {
  std::optional<Token> token = std::exchange(activation_token, std::nullopt);
  if (!token || g_get_monotonic_time() - token->given_at > token_life_us) return std::nullopt;
  return std::move(token->value);
}

void report_click(Tray& tray, const TrayClick& click) {
  const auto handler = tray.config.on_click;
  if (handler) guarded([&] { handler(click); });
}

void report_menu(Tray& tray, const std::string& id) {
  const auto handler = tray.config.on_menu;
  if (handler) guarded([&] { handler(id); });
}

}  // namespace gtk

std::optional<TrayError> create_tray(const TrayConfig& config) {
  std::optional<TrayError> result = TrayError{false, "the event loop does not run"};
  call([&] {
    result = gtk::guarded([&] { return gtk::create_now(config); },
                          std::optional<TrayError>(TrayError{false, "the tray icon failed"}));
  });
  return result;
}

bool set_tray_tooltip(std::string_view id, std::string_view text) {
  bool found = false;
  call([&] {
    gtk::Tray* const tray = gtk::tray_with_id(id);
    if (!tray) return;
    found = true;
    if (tray->tooltip == text) return;
    tray->tooltip = text;
    if (tray->sni) gtk::sni_tooltip_changed(*tray);
    if (tray->xembed) gtk::xembed_tooltip_changed(*tray);
  });
  return found;
}

std::optional<Rect> tray_rect(std::string_view id) {
  std::optional<Rect> rect;
  call([&] {
    gtk::Tray* const tray = gtk::tray_with_id(id);
    if (!tray) return;
    if (tray->sni && tray->sni->hosted) rect = tray->sni->activated_at;
    if (tray->xembed) rect = gtk::xembed_rect(*tray);
  });
  return rect;
}

std::optional<bool> tray_hosted(std::string_view id) {
  std::optional<bool> hosted;
  call([&] {
    gtk::Tray* const tray = gtk::tray_with_id(id);
    if (!tray) return;
    hosted = (tray->sni && tray->sni->hosted) || (tray->xembed && gtk::xembed_embedded(*tray));
  });
  return hosted;
}

}  // namespace zelto::platform
