/*
 * Reads an X window's pixels, finds where two pictures of it differ and tells which of the two a
 * later picture matches; a separate X connection times the window's maps, unmaps and paints. A
 * caller grabs two pictures, hands them to difference, later grabs just the resulting box and asks
 * shows. The waits of FrameWatch go through next, which discards the events it passes over, so
 * they must be made in the order the events come.
 */
#include "frames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>

namespace zelto::e2e {

std::optional<Picture> grab(Display* display, unsigned long window, const Box& box) {
  XWindowAttributes attributes;
  // XGetImage on an unmapped window or past its right or bottom edge raises an X error, which
  // Xlib's default handler answers by ending the process, so these are ruled out first.
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      box.width <= 0 || box.height <= 0 || box.x + box.width > attributes.width ||
      box.y + box.height > attributes.height) {
    return std::nullopt;
  }
  XImage* image =
      XGetImage(display, window, box.x, box.y, box.width, box.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Picture p{box.width, box.height, {}};
  p.pixels.reserve(std::size_t(box.width) * box.height);
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) p.pixels.push_back(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return p;
}

std::optional<Picture> grab(Display* display, unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  return grab(display, window, Box{0, 0, attributes.width, attributes.height});
}

std::optional<Difference> difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return std::nullopt;
  // The box starts inside out: the first differing pixel sets all four edges, and x1 still at -1
  // afterwards means nothing differed. Differences at (3, 5) and (7, 6) alone give the box {3, 5,
  // 5, 2}.
  int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return std::nullopt;
  Difference d;
  d.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  for (int k = 0; k < 2; ++k) {
    const Picture& from = k == 0 ? a : b;
    d.want[k] = {d.box.width, d.box.height, {}};
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) d.want[k].pixels.push_back(from.at(x, y));
    }
  }
  // Points count from the box's corner, not the window's, to match a picture grabbed with d.box:
  // in the example above, (7, 6) is stored as (4, 1).
  for (int y = 0; y < d.box.height; ++y) {
    for (int x = 0; x < d.box.width; ++x) {
      if (d.want[0].at(x, y) != d.want[1].at(x, y)) d.points.emplace_back(x, y);
    }
  }
  return d;
}

bool shows(const Difference& d, const Picture& p, int k) {
  if (p.width != d.box.width || p.height != d.box.height) return false;
  return std::all_of(d.points.begin(), d.points.end(), [&](const auto& point) {
    return p.at(point.first, point.second) == d.want[k].at(point.first, point.second);
  });
}

FrameWatch::FrameWatch(unsigned long window) : window_(window) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  int error = 0;
  if (!XDamageQueryExtension(display_, &damage_base_, &error)) return;
  XSelectInput(display_, window_, StructureNotifyMask);
  XDamageCreate(display_, window_, XDamageReportNonEmpty);
  // The round trip makes sure the server has the event mask and the damage object before the
  // constructor returns, so a map or paint caused right afterwards is not missed.
  XSync(display_, False);
  ok_ = true;
}

FrameWatch::~FrameWatch() {
  if (display_) XCloseDisplay(display_);
}

std::optional<FrameWatch::Time> FrameWatch::mapped(std::chrono::milliseconds timeout) {
  return next(MapNotify, std::chrono::steady_clock::now() + timeout);
}
std::optional<FrameWatch::Time> FrameWatch::unmapped(std::chrono::milliseconds timeout) {
  return next(UnmapNotify, std::chrono::steady_clock::now() + timeout);
}
std::optional<FrameWatch::Time> FrameWatch::painted(std::chrono::milliseconds timeout) {
  return painted_by(std::chrono::steady_clock::now() + timeout);
}
std::optional<FrameWatch::Time> FrameWatch::painted_by(Time end) {
  return next(damage_base_ + XDamageNotify, end);
}
void FrameWatch::drain() {
  // No event has type -1, so next reads and drops all that is pending, then finds its deadline
  // passed.
  next(-1, std::chrono::steady_clock::now());
}

std::optional<FrameWatch::Time> FrameWatch::next(int type, Time end) {
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      const Time at = std::chrono::steady_clock::now();
      if (event.type == damage_base_ + XDamageNotify) {
        // Reports the next paint too.
        XDamageSubtract(display_, reinterpret_cast<XDamageNotifyEvent*>(&event)->damage, None,
                        None);
      }
      if (event.type == type) return at;
    }
    // Cut to whole milliseconds: with 0.9 ms left the count is 0 and the wait ends here.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
}

nlohmann::json live_home(int charge, const std::string& at, std::chrono::milliseconds delay) {
  // The power figures add up: 1200 into the battery plus 730 of load, less 540 from pv, make the
  // grid's 1390. The charge goes into both the reading and the derived values.
  const nlohmann::json document = {
      {"home", {{"id", "home-1"}, {"name", "Home"}, {"gridName", "grid"}}},
      {"alerts", nlohmann::json::array()},
      {"inverter",
       {{"id", "inverter-1"},
        {"online", true},
        {"lastSeenAt", at},
        {"reading",
         {{"at", at},
          {"battery", {{"soc", charge}, {"chargePower", 1200}, {"dischargePower", 0}}},
          {"pv", {{"power", 540}}},
          {"load", {{"power", 730}}},
          {"grid", {{"online", true}, {"power", 1390}}}}},
        {"derived",
         {{"battery", {{"soc", charge}}}, {"runway", {{"minutes", 95}}}, {"gridOnSince", at}}}}},
  };
  return {{"document", document}, {"require_session", false}, {"delay_ms", delay.count()}};
}

}  // namespace zelto::e2e
