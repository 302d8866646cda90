// The application icon that every window carries, for task switchers and window lists.
//
// GTK is handed the smallest picture only, and each of the program's windows gets every size
// written into its _NET_WM_ICON as it is realized. Given them all, GTK keeps every decoded picture
// for the whole run and draws each window's icon pixmap from the one nearest 48 pixels through a
// shared-memory image: about a megabyte of a program that mostly sits hidden. Not given one at all,
// GTK sets no icon pixmap in the window's hints, and openbox then paints a shown popover a frame
// later in about one click of ten. On Wayland GTK 3 has no window icons; there the desktop file
// names the icon.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gtk/shell.h"
#include "platform/gtk/signals.h"

namespace zelto::platform::gtk {

// The hicolor pictures built into the program (icons/hicolor/<size>/apps/<app id>.png).
std::vector<PageFile> window_icons();

namespace {

// Memory mapped for one use. The largest picture's pixels and the property (a long per pixel)
// outgrow the allocator's mapping threshold; freeing such blocks would raise that threshold, and
// later blocks of their size would then stay on the heap for good.
class Mapping {
 public:
  explicit Mapping(std::size_t bytes)
      : size_(bytes),
        at_(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~Mapping() {
    if (at_ != MAP_FAILED) munmap(at_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  void* get() const { return at_ == MAP_FAILED ? nullptr : at_; }

 private:
  std::size_t size_;
  void* at_;
};

struct Picture {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads the picture's size from its header; false for none that can be read or used.
bool read_size(Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, picture.png.data(), picture.png.size())) {
    return false;
  }
  picture.width = image.width;
  picture.height = image.height;
  png_image_free(&image);
  // Larger pictures are none of the program's; a bound keeps the sums below small.
  return picture.width > 0 && picture.height > 0 && picture.width <= 1024 && picture.height <= 1024;
}

// Decodes the picture into `pixels` as four bytes a pixel, not premultiplied, in `format`'s
// order (PNG_FORMAT_BGRA as _NET_WM_ICON has it, PNG_FORMAT_RGBA as GdkPixbuf does).
bool decode(const Picture& picture, std::uint8_t* pixels, png_uint_32 format = PNG_FORMAT_BGRA) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, picture.png.data(), picture.png.size())) {
    return false;
  }
  image.format = format;
  const bool read = png_image_finish_read(&image, nullptr, pixels, 0, nullptr) != 0;
  png_image_free(&image);
  return read && image.width == picture.width && image.height == picture.height;
}

void write_icon(GtkWidget* widget) {
  GdkWindow* const surface = gtk_widget_get_window(widget);
  if (!surface || !GDK_IS_X11_WINDOW(surface)) return;
  // Decoded for each window and let go at once: windows are few and the pictures small.
  std::vector<Picture> pictures;
  std::size_t longs = 0, largest = 0;
  for (const PageFile& file : window_icons()) {
    auto png = decompress(file.brotli);
    if (!png) continue;
    Picture picture{std::move(*png)};
    if (!read_size(picture)) continue;
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    longs += 2 + pixels;
    largest = std::max(largest, pixels);
    pictures.push_back(std::move(picture));
  }
  if (pictures.empty()) return;
  const Mapping memory(longs * sizeof(unsigned long) + largest * 4);
  if (!memory.get()) return;
  auto* const icon = static_cast<unsigned long*>(memory.get());
  auto* const scratch = reinterpret_cast<std::uint8_t*>(icon + longs);
  std::size_t at = 0;
  for (const Picture& picture : pictures) {
    if (!decode(picture, scratch)) continue;
    icon[at++] = picture.width;
    icon[at++] = picture.height;
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    for (const std::uint8_t* p = scratch; p != scratch + 4 * pixels; p += 4) {
      icon[at++] = static_cast<unsigned long>(p[3]) << 24 | static_cast<unsigned long>(p[2]) << 16 |
                   static_cast<unsigned long>(p[1]) << 8 | p[0];
    }
  }
  if (at == 0) return;
  Display* const display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  XChangeProperty(display, GDK_WINDOW_XID(surface), XInternAtom(display, "_NET_WM_ICON", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(icon),
                  static_cast<int>(at));
  // Xlib has copied or written the pictures by now. Sent at once, not with the next request:
  // the window manager reads them as the window maps.
  XFlush(display);
}

gboolean on_idle_icon(gpointer data) {
  const Ref<GtkWidget> widget{static_cast<GtkWidget*>(data)};
  if (gtk_widget_get_realized(widget.get())) write_icon(widget.get());
  return G_SOURCE_REMOVE;
}

void on_realize(GtkWidget* widget, gpointer) {
  // A window realized out of sight (the popover at start) gets its icon once the start's work is
  // done: decoding the pictures takes a few milliseconds that the first page should not wait for.
  if (gtk_widget_get_visible(widget)) {
    write_icon(widget);
  } else {
    g_idle_add_full(G_PRIORITY_LOW, on_idle_icon, g_object_ref(widget), nullptr);
  }
}

}  // namespace

void set_default_icon() {
  // Decoded here, not by a GdkPixbufLoader: its module machinery keeps about 400 KB.
  const std::vector<PageFile> files = window_icons();
  if (files.empty()) return;
  auto png = decompress(files.front().brotli);
  if (!png) return;
  Picture picture{std::move(*png)};
  if (!read_size(picture)) return;
  const std::size_t stride = std::size_t{picture.width} * 4;
  auto* const pixels = static_cast<std::uint8_t*>(g_malloc(stride * picture.height));
  if (!decode(picture, pixels, PNG_FORMAT_RGBA)) {
    g_free(pixels);
    return;
  }
  const Ref<GBytes> bytes{g_bytes_new_take(pixels, stride * picture.height)};
  const Ref<GdkPixbuf> pixbuf{gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(picture.width),
      static_cast<int>(picture.height), static_cast<int>(stride))};
  GList* const list = g_list_append(nullptr, pixbuf.get());
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

void give_application_icon(GtkWindow* window) {
  gobject::connect(GTK_WIDGET(window), signals::realize, on_realize, nullptr);
}

}  // namespace zelto::platform::gtk
