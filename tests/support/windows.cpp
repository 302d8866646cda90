/*
 * Asks the X server for windows, icons and the work area, over a connection opened and closed
 * within each query. windows_of_class() walks the whole tree from the root with collect(), which
 * notes each match's geometry and, through top_level(), that of its frame; app_windows() and
 * wait_windows() build on it. The results are copies that stay readable after the connection
 * closes, though the windows may have changed since. Without a display the lists are empty and
 * work_area() is nullopt.
 */
#include "support/windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace zelto::testing {

using namespace std::chrono_literals;

namespace {

// The child of the root window that holds `w`.
Window top_level(Display* d, Window w) {
  // Climbs until the parent is the root: a client inside a frame yields the frame, an unframed
  // window itself. The root has no parent and yields itself too. If a window vanishes on the way,
  // the last one reached is returned.
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

void collect(Display* d, Window w, const std::string& wanted, std::vector<XWindow>& out) {
  XClassHint hint{};
  // A window without WM_CLASS is not recorded, but its children are still walked below.
  if (XGetClassHint(d, w, &hint)) {
    XWindow info;
    info.id = w;
    info.instance = hint.res_name ? hint.res_name : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    XTextProperty text{};
    if (XGetWMName(d, w, &text) && text.value) {
      info.title = reinterpret_cast<const char*>(text.value);
      XFree(text.value);
    }
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, w, &attrs);
    // IsViewable also requires every ancestor to be mapped, so a window inside an unmapped frame
    // counts as not mapped.
    info.mapped = attrs.map_state == IsViewable;
    info.override_redirect = attrs.override_redirect;
    Window child;
    // attrs.x and attrs.y are relative to the parent, which may be a frame, so the window's own
    // corner is translated to root coordinates instead.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);
    info.width = attrs.width;
    info.height = attrs.height;
    const Window frame = top_level(d, w);
    XWindowAttributes frame_attrs{};
    XGetWindowAttributes(d, frame, &frame_attrs);
    info.frame_x = frame_attrs.x;
    info.frame_y = frame_attrs.y;
    // X leaves the border out of the width, so both sides are added: 200 wide with a border of 1
    // makes 202.
    info.frame_width = frame_attrs.width + 2 * frame_attrs.border_width;
    info.frame_height = frame_attrs.height + 2 * frame_attrs.border_width;
    if (info.instance == wanted) out.push_back(info);
    // Other programs' windows may embed the wanted one (a tray its icons).
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect(d, children[i], wanted, out);
  if (children) XFree(children);
}

}  // namespace

// Windows come and go while the tree is walked; a vanished one is simply skipped.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

std::vector<XWindow> windows_of_class(const std::string& instance) {
  std::vector<XWindow> out;
  // Xlib's default handler would end the test process on the first error. The handler applies to
  // the whole process, not to one connection.
  XSetErrorHandler(ignore_errors);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  collect(d, DefaultRootWindow(d), instance, out);
  XCloseDisplay(d);
  return out;
}

std::vector<XWindow> app_windows() {
  return windows_of_class("app.zelto.ZeltoDesktop");
}

std::vector<WindowIcon> window_icons(unsigned long window) {
  std::vector<WindowIcon> icons;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return icons;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so up to 16 MiB of icon data is read.
  if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 22, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32) {
    // Width, height, then the pixels, one after another; Xlib hands format 32 out as longs.
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    // A 16x16 icon takes 2 + 256 values, so the next one starts at 258. The loop ends when no room
    // is left for another width and height.
    for (unsigned long at = 0; at + 2 <= count;) {
      WindowIcon icon{int(v[at]), int(v[at + 1]), {}};
      const unsigned long n = v[at] * v[at + 1];
      at += 2;
      // An icon that claims more pixels than remain is dropped and ends the walk; those before it
      // are kept. `at` is at most `count` here, so the subtraction cannot wrap.
      if (n > count - at) break;
      for (unsigned long i = 0; i < n; ++i) icon.argb.push_back(std::uint32_t(v[at + i]));
      at += n;
      icons.push_back(std::move(icon));
    }
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return icons;
}

std::optional<WorkArea> work_area() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  std::optional<WorkArea> area;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The property holds four values for each desktop; a length of 4 reads just the first desktop's
  // x, y, width and height.
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* v = reinterpret_cast<const long*>(data);  // Xlib hands format 32 out as longs
    area = WorkArea{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return area;
}

bool wait_windows(const std::function<bool(const std::vector<XWindow>&)>& pred,
                  std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each round asks the server anew, and `pred` may be given an empty list, so it must not index
    // it unchecked.
    if (pred(app_windows())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace zelto::testing
