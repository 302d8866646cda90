/*
 * Opens the dashboard window on the fake platform and then plays the platform's part by calling
 * the handlers that open_dashboard installed: page load, close, navigation and new window. The
 * service address comes from ZELTO_URL, which the fixture sets before each test and removes
 * afterwards. From it follow the first page, the pages that may load inside the window and the
 * origins counted as the service's own. The delay before a hidden page is released is read from
 * text and checked apart from the window.
 */
#include "lib/dashboard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "lib/shared.h"
#include "support/environment.h"

namespace zelto {
namespace {

using Calls = std::vector<std::string>;

class DashboardTest : public ::testing::Test {
 protected:
  // The popover starts visible so that a test can see it being hidden. Tests that need another
  // address set the variable again themselves.
  void SetUp() override {
    zelto::testing::set_environment("ZELTO_URL", "https://home.example");
    fake::reset();
    register_shared(std::make_unique<Shared>());
    fake::state().windows["popover"].visible = true;
  }
  // The environment belongs to the whole process, so the address would otherwise reach tests
  // outside this fixture.
  void TearDown() override { zelto::testing::unset_environment("ZELTO_URL"); }
  // The lookup creates an empty window if there is none, so a test that asks whether the dashboard
  // exists has to use contains, and before it calls this.
  static fake::Window& dashboard() { return fake::state().windows["dashboard"]; }
};

TEST_F(DashboardTest, FirstOpenCreatesTheWindow) {
  open_dashboard("/dashboard/login");
  EXPECT_FALSE(fake::state().windows["popover"].visible) << "the popover hides first";
  ASSERT_TRUE(fake::state().windows.contains("dashboard"));
  EXPECT_EQ(dashboard().url, "https://home.example/dashboard/login");
  EXPECT_EQ(dashboard().spec_title, "Zelto");
  EXPECT_EQ(dashboard().width, 1280);
  EXPECT_EQ(dashboard().height, 820);
  EXPECT_EQ(dashboard().min_width, 380);
  EXPECT_EQ(dashboard().min_height, 560);
  EXPECT_TRUE(dashboard().visible);
  EXPECT_TRUE(dashboard().focused);

  // Every finished load wakes the poller; closing only hides.
  dashboard().on_page_load();
  EXPECT_TRUE(shared().wake.wait_for(std::chrono::milliseconds(0)));
  // The handler answers true and hides the window. The window stays in the map below, page and
  // all, for the next open to show again.
  EXPECT_TRUE(dashboard().on_close());
  EXPECT_FALSE(dashboard().visible);
  EXPECT_TRUE(fake::state().windows.contains("dashboard"));
}

// The wait before a hidden dashboard gives its page's memory back, as the environment sets it.
TEST(DashboardRelease, DelayReadAtStart) {
  using std::chrono::milliseconds;
  // The comma runs the reset first: nullptr stands for an unset variable and puts the standard
  // delay in place, which is then read.
  const milliseconds standard = (read_dashboard_release_delay(nullptr), dashboard_release_delay());
  EXPECT_GE(standard, std::chrono::seconds(30));
  EXPECT_LE(standard, std::chrono::seconds(60));
  // The text is a number of seconds and may have a fraction: "0.25" gives 250 ms. Zero is a delay
  // of its own, while an empty, negative, suffixed, non-numeric or far too large text gives the
  // standard one.
  const struct {
    const char* text;
    milliseconds delay;
  } cases[] = {
      {"1", milliseconds(1000)}, {"0.25", milliseconds(250)},
      {"0", milliseconds(0)},    {"", standard},
      {"-1", standard},          {"5s", standard},
      {"nan", standard},         {"1e9", standard},
  };
  for (const auto& c : cases) {
    read_dashboard_release_delay(c.text);
    // The empty text comes right after "0", so the standard delay must be put back there and not
    // the last good value kept.
    EXPECT_EQ(dashboard_release_delay(), c.delay) << '"' << c.text << '"';
  }
  // The delay is shared by the whole program, so the standard one is restored for the tests that
  // follow.
  read_dashboard_release_delay(nullptr);
}

TEST_F(DashboardTest, ReopeningKeepsAServicePageOnlyForTheDashboardPlace) {
  struct Case {
    const char* current;
    const char* path;
    const char* after;
  };
  const Case cases[] = {
      {"https://home.example/dashboard/history?d=2", "/dashboard",
       "https://home.example/dashboard/history?d=2"},
      {"https://home.example/anything", "/dashboard", "https://home.example/anything"},
      {"https://home.example/dashboard/history", "/dashboard/login",
       "https://home.example/dashboard/login"},
      {"about:blank", "/dashboard", "https://home.example/dashboard"},
      {"http://home.example/dashboard", "/dashboard", "https://home.example/dashboard"},
      {"", "/dashboard", "https://home.example/dashboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " then " + c.path);
    fake::reset();
    // The window is put in place beforehand, which sends open_dashboard down its path for an
    // existing window.
    fake::state().windows["dashboard"].url = c.current;
    open_dashboard(c.path);
    EXPECT_EQ(dashboard().url, c.after);
    const Calls& calls = fake::state().calls;
    // Just the last three calls are compared, so what a row does before showing the window does
    // not matter here, but the order of these three does.
    const Calls tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (Calls{"restore dashboard", "show dashboard", "focus dashboard"}));
  }
}

TEST_F(DashboardTest, NavigationAndNewWindowRules) {
  open_dashboard("/dashboard");
  struct Case {
    const char* target;
    bool loads;
    const char* handed;  // to the system, or nullptr
  };
  // Three outcomes: a page of the service's origin loads, another https page or a mailto goes to
  // the system, and the rest is dropped. Port 443 is the default for https and so the same origin,
  // whereas 8443 is another one and is handed out.
  const Case cases[] = {
      {"https://home.example/dashboard/history", true, nullptr},
      {"https://home.example:443/other", true, nullptr},
      {"about:blank", true, nullptr},
      {"https://help.example/guide", false, "https://help.example/guide"},
      {"mailto:support@home.example", false, "mailto:support@home.example"},
      {"http://home.example/dashboard", false, nullptr},
      {"http://status.example/", false, nullptr},
      {"https://home.example:8443/", false, "https://home.example:8443/"},
      {"ftp://files.example/", false, nullptr},
      {"javascript:alert(1)", false, nullptr},
      {"file:///etc/passwd", false, nullptr},
      {"not a url", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    fake::state().opened.clear();
    // The flag says that the user started the navigation. The return value tells the platform
    // whether to load the page in this window.
    EXPECT_EQ(dashboard().on_navigation({c.target, true}), c.loads);
    EXPECT_EQ(fake::state().opened, c.handed ? Calls{c.handed} : Calls{});
    // The same navigation without the user (a script, a refresh, a redirect of a load the page
    // started) is decided alike but reaches nothing.
    fake::state().opened.clear();
    EXPECT_EQ(dashboard().on_navigation({c.target, false}), c.loads);
    EXPECT_EQ(fake::state().opened, Calls{});
    // A new window is never opened; https and mailto go to the system, the service's own
    // pages included.
    fake::state().opened.clear();
    dashboard().on_new_window(c.target);
    const std::string t = c.target;
    const bool handed = t.starts_with("https:") || t.starts_with("mailto:");
    // The history page loads when navigated to but is handed out here, and about:blank, which also
    // loads, opens nothing.
    EXPECT_EQ(fake::state().opened.size(), handed ? 1u : 0u);
  }
  // The popover and the dashboard: none of the new-window requests added a third.
  EXPECT_EQ(fake::state().windows.size(), 2u);
}

TEST_F(DashboardTest, OriginsOfItsPagesAreTheServicesOwn) {
  const struct {
    const char* base;
    std::vector<std::string> origins;
  } cases[] = {
      {"https://home.example", {"https://home.example"}},
      {"https://Home.Example:443/", {"https://home.example"}},
      {"http://127.0.0.1:8080/base/", {"http://127.0.0.1:8080"}},
      {"http://[::1]:8080", {"http://[::1]:8080"}},
      {"ftp://files.example/", {}},
      {"", {}},
      {"not a url", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // Windows holds no empty variable.
    if (!zelto::testing::set_environment("ZELTO_URL", c.base)) continue;
    // The address is read anew on each call, so changing the variable between rows is enough.
    EXPECT_EQ(dashboard_origins(), c.origins);
  }
}

TEST_F(DashboardTest, NoAddressNoWindow) {
  if (!zelto::testing::set_environment("ZELTO_URL", "")) {
    GTEST_SKIP() << "an empty ZELTO_URL cannot be set on this platform";
  }
  open_dashboard("/dashboard");
  // contains leaves the map as it is, whereas dashboard() would itself create the window that must
  // not exist.
  EXPECT_FALSE(fake::state().windows.contains("dashboard"));
}

}  // namespace
}  // namespace zelto
