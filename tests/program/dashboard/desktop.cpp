/*
 * Gives the tests their view of the desktop and their hands on it. Window lookups filter the list
 * from app_windows, while window hints, the active window, the pointer and the screen's pixels are
 * read straight from the X server, over a new connection that each query opens and closes itself.
 * Input goes out through xdotool processes, and clicking and activating then poll those X queries
 * until the effect shows. Failures come back as empty values, 0 or false, not as exceptions raised
 * here.
 */
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "support/devservice.h"

namespace zelto::dashboard {

namespace fs = std::filesystem;

// --- X -------------------------------------------------------------------------------------------

namespace {

// Windows come and go while the tree is walked; a vanished one is simply skipped.
int ignore_errors(Display*, XErrorEvent*) {
  // Xlib ignores this value. Having a handler at all is what counts, because the default one
  // prints the error and exits the process.
  return 0;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display() {
  // The handler is process-wide, so it is in place before any request is made on the new
  // connection.
  XSetErrorHandler(ignore_errors);
  return DisplayPtr(XOpenDisplay(nullptr));
}

}  // namespace

std::optional<std::pair<int, int>> minimum_size(unsigned long window) {
  const auto d = open_display();
  if (!d) return std::nullopt;
  XSizeHints hints{};
  long supplied = 0;
  // The call can succeed with only other hints set; min_width and min_height mean something only
  // when PMinSize is flagged.
  if (!XGetWMNormalHints(d.get(), window, &hints, &supplied) || !(hints.flags & PMinSize)) {
    return std::nullopt;
  }
  return std::pair{hints.min_width, hints.min_height};
}

unsigned long active_window() {
  const auto d = open_display();
  if (!d) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long id = 0;
  // A missing property still returns Success, with type None and no items, so type, format and
  // count are checked before data is read.
  if (XGetWindowProperty(d.get(), DefaultRootWindow(d.get()),
                         XInternAtom(d.get(), "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    id = *reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
  }
  // Kept outside the check above, since Xlib may allocate a buffer even when the property is not
  // the expected one.
  if (data) XFree(data);
  return id;
}

bool is_popover(const XWindow& w) {
  return w.title == "Zelto" && w.width == 340;
}

bool is_dashboard(const XWindow& w) {
  return w.title == "Zelto" && w.width != 340;
}

std::optional<XWindow> find_window(const std::function<bool(const XWindow&)>& pred) {
  const auto windows = app_windows();
  const auto it = std::find_if(windows.begin(), windows.end(), pred);
  if (it == windows.end()) return std::nullopt;
  // Copies the element out, as the list dies with this call.
  return *it;
}

std::optional<XWindow> wait_window(const std::function<bool(const XWindow&)>& pred,
                                   std::chrono::milliseconds timeout) {
  std::optional<XWindow> found;
  // Each try overwrites found, so it ends up holding the last lookup's result, empty if nothing
  // matched.
  eventually([&] { return (found = find_window(pred)).has_value(); }, timeout);
  return found;
}

bool Rgb::near(Rgb other, int tolerance) const {
  // Each channel is compared on its own and the bound is inclusive: with tolerance 12, 100 matches
  // 112 but not 113.
  return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
         std::abs(b - other.b) <= tolerance;
}

Rgb Screenshot::at(int x, int y) const {
  // Far outside 0 to 255, so a point off the screen is not near a real colour at ordinary
  // tolerances.
  if (x < 0 || y < 0 || x >= width || y >= height) return {-1000, -1000, -1000};
  const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
  return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
}

Screenshot screenshot() {
  Screenshot shot;
  const auto d = open_display();
  if (!d) return shot;
  const Window root = DefaultRootWindow(d.get());
  XWindowAttributes attrs{};
  XGetWindowAttributes(d.get(), root, &attrs);
  XImage* image = XGetImage(d.get(), root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  // The size is still 0 here, so a failed capture is recognisable by empty().
  if (!image) return shot;
  shot.width = attrs.width;
  shot.height = attrs.height;
  shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
  const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
    // Must come first: counting trailing zeros of 0 is undefined, and max would be 0 in the
    // division.
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    const unsigned long max = mask >> shift;
    // Scales any channel depth to 0..255. With mask 0xf800, shift is 11 and max 31, so a raw 16
    // becomes 16 * 255 / 31 = 131.
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
  };
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      shot.pixels[static_cast<std::size_t>(y) * shot.width + x] =
          channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
          channel(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return shot;
}

void keep_screenshot(const std::string& name) {
  const char* dir = std::getenv("ZELTO_DASHBOARD_SHOTS");
  if (dir == nullptr || *dir == '\0') return;
  zelto::testing::run_process(
      {"import", "-window", "root", (fs::path(dir) / (name + ".png")).string()});
}

Screenshot crop(const Screenshot& shot, const XWindow& window) {
  Screenshot out;
  out.width = window.width;
  out.height = window.height;
  out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      // Parts of the window off the screen keep their place, so the result always has the window's
      // size; -1000 & 0xff is 24, which makes them 0x181818.
      const Rgb p = shot.at(window.x + x, window.y + y);
      out.pixels.push_back(std::uint32_t(p.r & 0xff) << 16 | std::uint32_t(p.g & 0xff) << 8 |
                           std::uint32_t(p.b & 0xff));
    }
  }
  return out;
}

long differing_pixels(const Screenshot& a, const Screenshot& b) {
  if (a.width != b.width || a.height != b.height) {
    // The larger count: 10x10 against 10x20 gives 200.
    return std::max(a.pixels.size(), b.pixels.size());
  }
  long n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

// --- input ---------------------------------------------------------------------------------------

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return zelto::testing::run_process(argv).exit_code == 0;
}

namespace {

std::optional<std::pair<int, int>> pointer() {
  const auto d = open_display();
  if (!d) return std::nullopt;
  Window root, child;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d.get(), DefaultRootWindow(d.get()), &root, &child, &x, &y, &wx, &wy, &mask)) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

}  // namespace

bool click_at(int x, int y) {
  // Not "mousemove --sync": that waits for a motion, and there is none when the pointer is
  // already there.
  if (!xdotool({"mousemove", std::to_string(x), std::to_string(y)})) return false;
  // Clicks only once the server reports the pointer at the target; a point it cannot reach ends in
  // false without a click.
  if (!eventually([&] { return pointer() == std::pair{x, y}; })) return false;
  return xdotool({"click", "1"});
}

bool activate(unsigned long window) {
  if (!xdotool({"windowactivate", "--sync", std::to_string(window)})) return false;
  // Also waits for the root window's property to name this window, so active_window() agrees by
  // the time this returns true.
  return eventually([&] { return active_window() == window; });
}

}  // namespace zelto::dashboard
