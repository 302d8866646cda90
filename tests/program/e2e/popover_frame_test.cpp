// What the popover's first frame after a tray click shows, read from the X server: the real
// program, the tests' tray host and the stand-in service, whose reading changes while the popover
// is hidden.

#include <thread>

#include <gtest/gtest.h>

#include "frames.h"
#include "program.h"
#include "sni_host.h"
#include "support/devservice.h"
#include "support/iso_time.h"

namespace zelto::e2e {
namespace {

using testing::eventually;

TEST(PopoverFrame, AShowAfterNewsWhileHiddenPaintsTheNewViewFirstWithTheGaugeInPlace) {
  constexpr int kCharges[2] = {82, 24};
  const std::string at = testing::iso_ago(0);
  auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(started) << started.error().message;
  const auto& service = started.value();
  ASSERT_FALSE(service.set_scenario(live_home(kCharges[0], at, 0ms)));

  SniHost host;
  ASSERT_TRUE(host.ok());
  Profile profile;
  profile.write_settings(R"({"askedLoginItem": true})");
  Program program(profile, {.env = {{"ZELTO_URL", service.http_url}}});
  const auto item = host.wait_item();
  ASSERT_TRUE(item);
  const auto holds = [&](int k) {
    const auto tip = host.tooltip(*item);
    return tip && tip->find(" " + std::to_string(kCharges[k]) + "%") != std::string::npos;
  };
  ASSERT_TRUE(eventually([&] { return holds(0); }, 30s))
      << "the first poll brings the first charge";
  unsigned long popover = 0;
  ASSERT_TRUE(wait_windows([&](const auto& windows) {
    for (const auto& w : windows) {
      if (w.title == "Zelto") popover = w.id;
    }
    return popover != 0;
  }));
  FrameWatch watch(popover);
  ASSERT_TRUE(watch.ok()) << "the X server reports paints (Damage)";
  const auto click = [&] { return host.activate(*item, 960, 900); };
  // A click this soon after a hide could be taken for the one that closed the popover.
  const auto after_hide = [] { std::this_thread::sleep_for(300ms); };

  // Each charge's picture, from a show that polls it while open, once nothing moves any more.
  Picture settled[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_FALSE(service.set_scenario(live_home(kCharges[k], at, 0ms)));
    ASSERT_TRUE(click());
    ASSERT_TRUE(watch.mapped());
    ASSERT_TRUE(eventually([&] { return holds(k); }, 30s));
    std::optional<Picture> last;
    int same = 0;
    ASSERT_TRUE(eventually(
        [&] {
          auto now = grab(watch.display(), popover);
          same = now && last && now->pixels == last->pixels ? same + 1 : 0;
          last = std::move(now);
          std::this_thread::sleep_for(100ms);
          return same >= 5;
        },
        30s))
        << "the popover settles";
    settled[k] = *last;
    ASSERT_TRUE(click());
    ASSERT_TRUE(watch.unmapped());
    after_hide();
  }
  const auto differ = difference(settled[0], settled[1]);
  ASSERT_TRUE(differ) << "the two charges look different, in windows of one size";

  // The poll that the next show starts is answered with the first charge only once the popover
  // has hidden again: news the program holds while the popover is hidden.
  ASSERT_FALSE(service.set_scenario(live_home(kCharges[0], at, 3s)));
  ASSERT_TRUE(click());
  ASSERT_TRUE(watch.mapped());
  ASSERT_TRUE(holds(1)) << "the answer is still held back";
  ASSERT_TRUE(click());
  ASSERT_TRUE(watch.unmapped());
  ASSERT_TRUE(eventually([&] { return holds(0); }, 30s)) << "the news comes while hidden";
  after_hide();

  ASSERT_FALSE(service.set_scenario(live_home(kCharges[0], at, 0ms)));
  watch.drain();
  ASSERT_TRUE(click());
  ASSERT_TRUE(watch.mapped());
  ASSERT_TRUE(watch.painted()) << "the popover paints";
  const auto first = grab(watch.display(), popover, differ->box);
  ASSERT_TRUE(first);
  EXPECT_TRUE(shows(*differ, *first, 0))
      << (shows(*differ, *first, 1) ? "the first frame shows the View from before"
                                    : "the first frame shows the gauge on its way");
}

}  // namespace
}  // namespace zelto::e2e
