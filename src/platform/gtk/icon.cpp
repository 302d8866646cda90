// The application icon that every window carries, for task switchers and window lists.

#include "platform/gtk/shell.h"

namespace zelto::platform::gtk {

// The hicolor pictures built into the program (icons/hicolor/<size>/apps/<app id>.png).
std::vector<PageFile> window_icons();

namespace {

// The picture in `png`, or none. By its type, not by sniffing, which needs the MIME database.
GdkPixbuf* decode_png(const std::string& png) {
  const Ref<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", nullptr)};
  if (!loader) return nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Closed in any case: a loader left open complains when it is finalized.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* const pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return written && closed && pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

}  // namespace

// The pictures the program carries are the ones it installs into the hicolor theme. Handed over
// as they are, not looked up by name: a lookup in the icon theme reads the theme's index and
// GTK's own icons, about a megabyte and a half that stays with the process.
void set_default_icon() {
  GList* pixbufs = nullptr;
  for (const PageFile& file : window_icons()) {
    const auto png = decompress(file.brotli);
    if (!png) continue;
    if (GdkPixbuf* pixbuf = decode_png(*png)) pixbufs = g_list_append(pixbufs, pixbuf);
  }
  if (pixbufs) gtk_window_set_default_icon_list(pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
}

}  // namespace zelto::platform::gtk
