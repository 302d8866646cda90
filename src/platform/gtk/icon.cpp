// The application icon that every window carries, for task switchers and window lists.

#include "platform/gtk/shell.h"

#include <filesystem>
#include <system_error>

namespace zelto::platform::gtk {

// The hicolor pictures built into the program (icons/hicolor/<size>/apps/<app id>.png).
std::vector<PageFile> window_icons();

namespace {

// Theme roots beside the executable: the installed share/icons and the build tree's icons/, so an
// uninstalled build finds its icon by name too.
void add_theme_roots(GtkIconTheme* theme) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const auto dir = exe.parent_path();
  for (const auto& root : {dir / "icons", dir.parent_path() / "share" / "icons"}) {
    if (std::filesystem::is_directory(root / "hicolor", error)) {
      gtk_icon_theme_append_search_path(theme, root.c_str());
    }
  }
}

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

GList* built_in_pixbufs() {
  GList* list = nullptr;
  for (const PageFile& file : window_icons()) {
    const auto png = decompress(file.brotli);
    if (!png) continue;
    if (GdkPixbuf* pixbuf = decode_png(*png)) list = g_list_append(list, pixbuf);
  }
  return list;
}

}  // namespace

void set_default_icon(const std::string& name) {
  GtkIconTheme* const theme = gtk_icon_theme_get_default();
  if (theme) add_theme_roots(theme);
  if (theme && gtk_icon_theme_has_icon(theme, name.c_str())) {
    gtk_window_set_default_icon_name(name.c_str());
    return;
  }
  // Nothing installed and no build tree beside the program: the pictures it carries.
  GList* const pixbufs = built_in_pixbufs();
  if (pixbufs) gtk_window_set_default_icon_list(pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
}

}  // namespace zelto::platform::gtk
