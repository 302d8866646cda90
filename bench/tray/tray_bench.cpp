// How long a click on the tray icon takes to put the popover on screen: a panel's Activate to the
// popover window's MapNotify, and to the first paint after it (a Damage report on the window),
// over many toggles of the real program with the tests' own tray host. Run inside tests/xsession:
//
//   tests/xsession build/bench/tray/tray_bench [toggles]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "program.h"
#include "sni_host.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zelto::e2e::SniHost;

struct Events {
  Display* display = nullptr;
  Window window = 0;
  int damage_base = 0;

  // Waits for an event on the window that `wanted` accepts; the time it was read, or nothing.
  template <class F>
  std::optional<Clock::time_point> wait(F wanted, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        const auto at = Clock::now();
        if (event.type == damage_base + XDamageNotify) {
          const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
          XDamageSubtract(display, damage->damage, None, None);  // report the next paint too
        }
        if (wanted(event)) return at;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  void drain() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == damage_base + XDamageNotify) {
        XDamageSubtract(display, reinterpret_cast<XDamageNotifyEvent*>(&event)->damage, None, None);
      }
    }
  }
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(std::ceil(q * values.size())) - 1)];
  };
  std::printf("%-28s median %7.2f ms   p95 %7.2f ms   max %7.2f ms   (n = %zu)\n", what, at(0.5),
              at(0.95), values.back(), values.size());
}

// Whether the screen shows more than one colour where the window is: the page drawn, not only an
// empty view.
bool shows_content(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return false;
  }
  const Window root = DefaultRootWindow(display);
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return false;
  const int width = std::min(attributes.width, DisplayWidth(display, 0) - x);
  const int height = std::min(attributes.height, DisplayHeight(display, 0) - y);
  if (x < 0 || y < 0 || width <= 0 || height <= 0) return false;
  XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int j = 0; j < height && !varied; j += 2) {
    for (int i = 0; i < width && !varied; i += 2) varied = XGetPixel(image, i, j) != first;
  }
  XDestroyImage(image);
  return varied;
}

int fail(const char* message) {
  std::fprintf(stderr, "tray_bench: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int toggles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  SniHost host;
  if (!host.ok()) return fail("the tray host cannot own the watcher's name");
  zelto::e2e::Profile profile;
  profile.write_settings(R"({"askedLoginItem": true})");
  zelto::e2e::Program program(profile);
  const auto item = host.wait_item();
  if (!item) return fail("the program's item never registered");
  if (!host.wait_tooltip_signals(1)) return fail("the first poll never ended");

  unsigned long popover = 0;
  zelto::e2e::wait_windows([&](const auto& windows) {
    for (const auto& w : windows) {
      if (w.title == "Zelto") popover = w.id;
    }
    return popover != 0;
  });
  if (popover == 0) return fail("no popover window");

  Events x;
  x.display = XOpenDisplay(nullptr);
  if (!x.display) return fail("no display");
  x.window = popover;
  int damage_error = 0;
  if (!XDamageQueryExtension(x.display, &x.damage_base, &damage_error)) {
    return fail("the X server has no Damage extension");
  }
  XSelectInput(x.display, x.window, StructureNotifyMask);
  XDamageCreate(x.display, x.window, XDamageReportNonEmpty);
  XSync(x.display, False);

  const auto mapped = [&](const XEvent& e) { return e.type == MapNotify; };
  const auto unmapped = [&](const XEvent& e) { return e.type == UnmapNotify; };
  const auto painted = [&](const XEvent& e) { return e.type == x.damage_base + XDamageNotify; };

  std::vector<double> to_map;
  std::vector<double> to_paint;
  // The first show also lays the page out for its first View; it is left out of the figures and
  // reported on its own, up to the moment the page is on the screen.
  for (int i = -1; i < toggles; ++i) {
    x.drain();
    const auto start = Clock::now();
    if (!host.activate(*item, 960, 900)) return fail("Activate failed");
    const auto map = x.wait(mapped, 5s);
    if (!map) return fail("the popover did not show");
    if (i < 0) {
      while (!shows_content(x.display, x.window) && Clock::now() - start < 10s) {
        std::this_thread::sleep_for(5ms);
      }
      if (!shows_content(x.display, x.window)) return fail("the first show never drew the page");
      std::printf("first show: Activate to MapNotify %.2f ms, to the page on the screen %.2f ms\n",
                  ms(*map - start), ms(Clock::now() - start));
    }
    const auto paint = x.wait(painted, 5s);
    if (i >= 0 && !paint) return fail("the popover was never painted");
    if (i >= 0) {
      to_map.push_back(ms(*map - start));
      to_paint.push_back(ms(*paint - start));
    }
    if (!host.activate(*item, 960, 900)) return fail("Activate failed");
    if (!x.wait(unmapped, 5s)) return fail("the popover did not hide");
    // Hiding takes the focus, and a focus-loss hide holds clicks back for 250 ms.
    std::this_thread::sleep_for(300ms);
  }
  report("Activate to MapNotify", to_map);
  report("Activate to first paint", to_paint);
  XCloseDisplay(x.display);
  return 0;
}
