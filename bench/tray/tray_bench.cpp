// How long a click on the tray icon takes to put what is current on the screen, over many toggles
// of the real program with the tests' own tray host and stand-in service. Run inside
// tests/xsession:
//
//   tests/xsession build/bench/tray/tray_bench [toggles]
//
// Between two clicks the program learns something new while the popover is hidden: the service's
// battery charge alternates between two values, and the poll that each show starts is answered
// only after the popover has hidden again. A frame counts only when the window's pixels, read from
// the X server at each Damage report, show the View the program held at the click: the first
// frame that still shows the previous View, or a gauge on its way, is stale.
//
// The last line is for scripts:
//   fresh_frame_ms p50=.. p95=.. max=.. stale=K/N
// click to the first frame that shows the current View, and how many first frames did not.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <X11/Xlib.h>

#include "frames.h"
#include "program.h"
#include "sni_host.h"
#include "support/devservice.h"
#include "support/iso_time.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace zelto::e2e;

// The two charges the service alternates between: other digits, another gauge width and colour.
constexpr int kCharges[2] = {82, 24};
// How long the service holds back the answer to the poll that a show starts: the popover has
// hidden by then, so the answer is news the program holds while hidden.
constexpr auto kAnswerDelay = 450ms;
// How long after a click the bench looks for the current View before it gives up on the show.
constexpr auto kLookFor = 350ms;
// A click this soon after a hide may be taken for the click that closed it.
constexpr auto kAfterHide = 300ms;

// Whether the screen shows more than one colour where the window is: the page drawn, not only an
// empty view. Read from the screen, which the window may overhang.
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
  const auto picture = grab(display, root, Box{x, y, width, height});
  if (!picture || picture->pixels.empty()) return false;
  return std::any_of(picture->pixels.begin(), picture->pixels.end(),
                     [&](unsigned long v) { return v != picture->pixels.front(); });
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
  double p50 = 0, p95 = 0, max = 0;
};

Figures figures(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    return values[std::min(
        values.size() - 1,
        static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1)];
  };
  return {at(0.5), at(0.95), values.back()};
}

void report(const char* what, const std::vector<double>& values) {
  const Figures f = figures(values);
  std::printf("%-36s median %7.2f ms   p95 %7.2f ms   max %7.2f ms   (n = %zu)\n", what, f.p50,
              f.p95, f.max, values.size());
}

int fail(const char* message) {
  std::fprintf(stderr, "tray_bench: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int toggles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const std::string at = zelto::testing::iso_ago(0);

  auto started = zelto::testing::start_devservice(ZELTO_DEVSERVICE, {});
  if (!started) return fail(started.error().message.c_str());
  const auto& service = started.value();
  if (service.set_scenario(live_home(kCharges[0], at, 0ms))) return fail("no scenario");

  SniHost host;
  if (!host.ok()) return fail("the tray host cannot own the watcher's name");
  zelto::e2e::Profile profile;
  profile.write_settings(R"({"askedLoginItem": true})");
  zelto::e2e::Program program(profile, {.env = {{"ZELTO_URL", service.http_url}}});
  const auto item = host.wait_item();
  if (!item) return fail("the program's item never registered");

  // Whether the program holds View `k`: its tooltip names the charge.
  const auto holds = [&](int k) {
    const auto tip = host.tooltip(*item);
    return tip && tip->find(" " + std::to_string(kCharges[k]) + "%") != std::string::npos;
  };
  const auto wait_holds = [&](int k, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!holds(k)) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  };
  if (!wait_holds(0, 30s)) return fail("the first poll never ended");

  unsigned long popover = 0;
  zelto::e2e::wait_windows([&](const auto& windows) {
    for (const auto& w : windows) {
      if (w.title == "Zelto") popover = w.id;
    }
    return popover != 0;
  });
  if (popover == 0) return fail("no popover window");

  FrameWatch x(popover);
  if (!x.ok()) return fail("no display, or the X server has no Damage extension");

  const auto hide = [&]() {
    if (!host.activate(*item, 960, 900)) return false;
    return x.unmapped(5s).has_value();
  };

  // Each View's picture, settled, from a show that polls it while open: the first show also lays
  // the page out for its first View, and is reported on its own.
  Picture settled[2];
  for (int k = 0; k < 2; ++k) {
    if (service.set_scenario(live_home(kCharges[k], at, 0ms))) return fail("no scenario");
    x.drain();
    const auto start = Clock::now();
    if (!host.activate(*item, 960, 900)) return fail("Activate failed");
    const auto map = x.mapped(5s);
    if (!map) return fail("the popover did not show");
    if (k == 0) {
      while (!shows_content(x.display(), popover) && Clock::now() - start < 10s) {
        std::this_thread::sleep_for(5ms);
      }
      if (!shows_content(x.display(), popover)) return fail("the first show never drew the page");
      std::printf("first show: Activate to MapNotify %.2f ms, to the page on the screen %.2f ms\n",
                  ms(*map - start), ms(Clock::now() - start));
    }
    if (!wait_holds(k, 10s)) return fail("the show's poll never ended");
    std::this_thread::sleep_for(800ms);  // the gauge's slide ends
    auto picture = grab(x.display(), popover);
    if (!picture) return fail("the popover's pixels cannot be read");
    settled[k] = std::move(*picture);
    if (!hide()) return fail("the popover did not hide");
    std::this_thread::sleep_for(kAfterHide);
  }
  const auto differ = difference(settled[0], settled[1]);
  if (!differ) return fail("the two Views look the same, or the window changed its size");
  std::printf("compared: %zu pixels in %d x %d at (%d, %d)\n", differ->points.size(),
              differ->box.width, differ->box.height, differ->box.x, differ->box.y);

  std::vector<double> to_map, to_paint, to_current;
  int stale = 0, previous = 0, never = 0, premature = 0;
  int held = 1;  // what the program holds now: the last settled View
  for (int i = 0; i < toggles; ++i) {
    const int next = 1 - held;
    // The poll this show starts brings the other View, once the popover has hidden again.
    if (service.set_scenario(live_home(kCharges[next], at, kAnswerDelay))) {
      return fail("no scenario");
    }
    x.drain();
    const auto start = Clock::now();
    if (!host.activate(*item, 960, 900)) return fail("Activate failed");
    const auto map = x.mapped(5s);
    if (!map) return fail("the popover did not show");
    std::optional<Clock::time_point> first, current;
    bool first_current = false, first_previous = false;
    const auto end = start + kLookFor;
    while (!current) {
      const auto paint = x.painted_by(end);
      if (!paint) break;
      const auto picture = grab(x.display(), popover, differ->box);
      const bool now_current = picture && shows(*differ, *picture, held);
      if (!first) {
        first = paint;
        first_current = now_current;
        first_previous = picture && shows(*differ, *picture, next);
      }
      if (now_current) current = paint;
    }
    if (!first) return fail("the popover was never painted");
    to_map.push_back(ms(*map - start));
    to_paint.push_back(ms(*first - start));
    to_current.push_back(ms((current ? *current : end) - start));
    if (!first_current) ++stale;
    if (first_previous) ++previous;
    if (!current) ++never;
    // The answer came while the popover was still open: this show's news was not held while
    // hidden, which the figures would not tell.
    if (holds(next)) ++premature;
    const auto hidden = Clock::now();
    if (!hide()) return fail("the popover did not hide");
    if (!wait_holds(next, 10s)) return fail("the delayed poll never ended");
    std::this_thread::sleep_until(std::max(Clock::now(), hidden + kAfterHide));
    held = next;
  }
  report("Activate to MapNotify", to_map);
  report("Activate to first paint", to_paint);
  report("Activate to first current frame", to_current);
  std::printf("first frames not current: %d of %d (%d showed the previous View)\n", stale, toggles,
              previous);
  if (never > 0) {
    std::printf("no current frame within %lld ms: %d of %d\n",
                static_cast<long long>(kLookFor.count()), never, toggles);
  }
  if (premature > 0) {
    std::printf("the poll answered while open (no news held while hidden): %d of %d\n", premature,
                toggles);
  }
  const Figures f = figures(to_current);
  std::printf("fresh_frame_ms p50=%.2f p95=%.2f max=%.2f stale=%d/%d\n", f.p50, f.p95, f.max, stale,
              toggles);
  return 0;
}
