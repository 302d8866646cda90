// The tray icon follows the session: trays that come after the program, go, come back and
// restart, a session with no tray at all, and a popover closed through the window manager. The
// hosts are the tests' own watcher on the session bus and trayer for XEmbed.

#include <thread>

#include <gtest/gtest.h>

#include "input.h"
#include "program.h"
#include "sni_host.h"
#include "support/devservice.h"
#include "trayer.h"

namespace zelto::e2e {
namespace {

std::optional<XWindow> popover(const std::vector<XWindow>& windows) {
  for (const XWindow& w : windows) {
    if (w.title == "Zelto" && !w.override_redirect && w.width < 600) return w;
  }
  return std::nullopt;
}

bool dashboard_mapped(const std::vector<XWindow>& windows) {
  for (const XWindow& w : windows) {
    if (w.mapped && !w.override_redirect && w.width >= 1000) return true;
  }
  return false;
}

bool any_mapped(const std::vector<XWindow>& windows) {
  for (const XWindow& w : windows) {
    if (w.mapped && !w.override_redirect) return true;
  }
  return false;
}

// Whether an XEmbed tray holds the program's icon now.
bool xembed_icon_shown() {
  for (const XWindow& w : windows_of_class("zelto")) {
    if (w.mapped && w.width > 1 && w.height > 1) return true;
  }
  return false;
}

using testing::eventually;

class TraySession : public ::testing::Test {
 protected:
  void SetUp() override { profile_.write_settings(R"({"askedLoginItem": true})"); }
  Profile profile_;
};

TEST_F(TraySession, WithoutATrayAStartShowsTheDashboardAndEachLaterTrayGetsTheIcon) {
  Program program(profile_);
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
  // A panel gets a few seconds to come up before the program shows a window of its own.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(any_mapped(app_windows())) << "too early for the dashboard";
  ASSERT_TRUE(wait_windows(dashboard_mapped)) << "no tray: the dashboard window shows";

  auto trayer = std::make_unique<Trayer>();
  ASSERT_TRUE(trayer->started());
  EXPECT_TRUE(eventually(xembed_icon_shown)) << "an XEmbed tray that starts later embeds the icon";

  {
    SniHost host;
    ASSERT_TRUE(host.ok());
    EXPECT_TRUE(host.wait_item()) << "a watcher that starts later gets the item";
    EXPECT_TRUE(eventually([] { return !xembed_icon_shown(); }))
        << "with a watcher hosting the item, the XEmbed icon goes: one icon, not two";
  }
  EXPECT_TRUE(eventually(xembed_icon_shown)) << "the watcher gone, the XEmbed icon is back";

  trayer.reset();
  trayer = std::make_unique<Trayer>();
  EXPECT_TRUE(eventually(xembed_icon_shown)) << "a restarted tray embeds the icon again";
  EXPECT_TRUE(program.running());
}

TEST_F(TraySession, AStartAtLoginWithoutATrayShowsNothingAndAPanelLaterGetsTheIcon) {
  Program program(profile_, {.args = {"--hidden"}});
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
  // The panel of the session starts 5 s after the program.
  std::this_thread::sleep_for(5s);
  EXPECT_FALSE(any_mapped(app_windows())) << "a start at login opens no window";

  SniHost host;
  ASSERT_TRUE(host.ok());
  const auto item = host.wait_item();
  ASSERT_TRUE(item) << "the late panel gets the item";
  ASSERT_TRUE(host.activate(*item, 1800, 1070));
  EXPECT_TRUE(wait_windows([](const auto& ws) {
    const auto p = popover(ws);
    return p && p->mapped;
  })) << "and its click opens the popover";
  EXPECT_FALSE(dashboard_mapped(app_windows()));
}

// A panel may drop an item it was still setting up (GNOME's extension does when the item's
// registration crosses its own search of the bus) and then shows no icon for the session.
TEST_F(TraySession, AWatcherThatDropsTheItemWhileItRunsIsGivenItAgain) {
  SniHost host;
  ASSERT_TRUE(host.ok());
  Program program(profile_, {.args = {"--hidden"}});
  const auto item = host.wait_item();
  ASSERT_TRUE(item);
  for (int drop = 1; drop <= 2; ++drop) {
    host.drop(*item);
    EXPECT_TRUE(host.wait_registrations(1 + drop)) << "dropped " << drop << " times";
    EXPECT_TRUE(host.wait_item()) << "the item is back";
  }
  EXPECT_TRUE(program.running());
}

// A close through the window manager used to destroy the popover: tray clicks did nothing after
// it, and the poller, which asks the popover's web view for cookies, stopped.
TEST_F(TraySession, AltF4OnThePopoverHidesItAndTheNextClickShowsItWhilePollsGoOn) {
  auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(started) << started.error().message;
  const auto& service = started.value();
  const auto overview_requests = [&] { return service.requests_for(testing::kOverviewPath); };

  SniHost host;
  ASSERT_TRUE(host.ok());
  Program program(profile_, {.env = {{"ZELTO_URL", service.http_url}}});
  const auto item = host.wait_item();
  ASSERT_TRUE(item);
  // Signed out: the first poll shows the sign-in page.
  ASSERT_TRUE(wait_windows(dashboard_mapped));

  const auto popover_mapped = [](bool mapped) {
    return wait_windows([&](const auto& ws) {
      const auto p = popover(ws);
      return p && p->mapped == mapped;
    });
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t polls = overview_requests();
    ASSERT_TRUE(host.activate(*item, 1800, 1070));
    ASSERT_TRUE(popover_mapped(true)) << "a click shows the popover";
    EXPECT_TRUE(eventually([&] { return overview_requests() > polls; }))
        << "showing it polls at once";
    ASSERT_TRUE(eventually([] {
      const auto p = popover(app_windows());
      return p && xdotool({"windowactivate", "--sync", std::to_string(p->id)}) &&
             xdotool({"key", "--clearmodifiers", "alt+F4"});
    }));
    ASSERT_TRUE(popover_mapped(false)) << "Alt+F4 hides it";
    EXPECT_TRUE(popover(app_windows())) << "the window is kept";
    EXPECT_TRUE(program.running());
    // Past the guard that keeps a click right after a hide from reopening it.
    std::this_thread::sleep_for(400ms);
  }
}

}  // namespace
}  // namespace zelto::e2e
