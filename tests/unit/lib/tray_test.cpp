/*
 * Runs the tray code against a fake platform. Creating the icon hands the fake a configuration
 * with callbacks; the tests call these as a panel would, then read the windows, tooltips and calls
 * the fake recorded. That state is shared by the whole program, so the fixture resets it before
 * each test.
 */
#include "lib/tray.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "lib/app.h"
#include "lib/shared.h"
#include "support/environment.h"

namespace zelto {
namespace {

class TrayTest : public ::testing::Test {
 protected:
  // The reset comes before the popover and the monitor are put in. The work area is 40 px shorter
  // than the screen, which leaves room for a panel at the bottom.
  void SetUp() override {
    zelto::testing::set_environment("ZELTO_URL", "https://home.example");
    fake::reset();
    register_shared(std::make_unique<Shared>());
    fake::state().windows["popover"] = fake::Window{};
    fake::state().monitors = {{{0, 0, 1920, 1080}, {{0, 0, 1920, 1040}, 1.0}}};
  }
  void TearDown() override { zelto::testing::unset_environment("ZELTO_URL"); }
};

TEST_F(TrayTest, IconMenuAndClicks) {
  ASSERT_TRUE(create_tray_icon());
  ASSERT_TRUE(fake::state().tray);
  const platform::TrayConfig& tray = *fake::state().tray;
  EXPECT_EQ(tray.id, "zelto");
  EXPECT_EQ(tray.tooltip, "Zelto");
  ASSERT_EQ(tray.menu.size(), 3u);
  EXPECT_EQ(tray.menu[0].id, "open");
  EXPECT_EQ(tray.menu[0].label, "Open Zelto");
  EXPECT_EQ(tray.menu[1].id, "") << "a separator";
  EXPECT_EQ(tray.menu[2].id, "quit");
  EXPECT_EQ(tray.menu[2].label, "Quit Zelto");
  EXPECT_FALSE(tray.images_brotli.empty());
  EXPECT_EQ(tray.icon_name, "app.zelto.ZeltoDesktop");

  // A left click toggles the popover beside the icon's rectangle, logical or physical.
  tray.on_click({{850, 525, 12, 12}, true});
  EXPECT_TRUE(fake::state().windows["popover"].visible);
  EXPECT_EQ(fake::state().windows["popover"].x, 850 + 6 - 170);
  tray.on_click({{1700, 1050, 24, 24}, false});
  EXPECT_FALSE(fake::state().windows["popover"].visible);
  // A click whose place the panel did not tell: the corner of the work area on the panel's
  // side, not the place of the click before.
  tray.on_click({{}, false, false});
  EXPECT_TRUE(fake::state().windows["popover"].visible);
  // The right edge less the width and a 6 px margin gives 1574. The click before, centred at 1712,
  // would have given 1712 - 170 = 1542.
  EXPECT_EQ(fake::state().windows["popover"].x, 1920 - 340 - 6);
  tray.on_click({{}, false, false});
  EXPECT_FALSE(fake::state().windows["popover"].visible);

  set_tray_tooltip("Zelto: battery 76% · Grid on");
  EXPECT_EQ(fake::state().tooltips, std::vector<std::string>{"Zelto: battery 76% · Grid on"});

  tray.on_menu("open");
  EXPECT_EQ(fake::state().windows["dashboard"].url, "https://home.example/dashboard");
  // The fake throws ExitCalled where the real platform would end the process, so FAIL is reached
  // only if quit comes back.
  try {
    tray.on_menu("quit");
    FAIL() << "quit returned";
  } catch (const fake::ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(TrayTest, Failures) {
  // The flag in TrayError picks the outcome: with false the error is returned to the caller with
  // its message, with true the program exits with code 1.
  fake::state().tray_error = platform::TrayError{false, "no session bus"};
  const Result<void> created = create_tray_icon();
  ASSERT_FALSE(created) << "setup fails with it";
  EXPECT_EQ(created.error().message, "no session bus");
  fake::state().tray_error = platform::TrayError{true, "not a PNG"};
  try {
    (void)create_tray_icon();
    FAIL() << "an undecodable image must end the program";
  } catch (const fake::ExitCalled& e) {
    EXPECT_EQ(e.code, 1);
  }
  // Without an icon the tooltip and the rectangle quietly do nothing.
  set_tray_tooltip("x");
  EXPECT_TRUE(fake::state().tooltips.empty());
  EXPECT_FALSE(tray_rect());
}

TEST_F(TrayTest, WithoutAPanelTheDashboardOpens) {
  ASSERT_TRUE(create_tray_icon());
  auto& windows = fake::state().windows;

  EXPECT_EQ(reach_user_without_tray(), WithoutTray::hosted);
  EXPECT_FALSE(windows.contains("dashboard")) << "a panel shows the icon";

  // From here no panel shows the icon. The steps build on each other: the popover holds the
  // dashboard back, hiding it lets the dashboard open, and the later checks use that same window.
  fake::state().tray_hosted = false;
  windows["popover"].visible = true;
  EXPECT_EQ(reach_user_without_tray(), WithoutTray::later) << "the welcome popover is up";
  EXPECT_TRUE(windows["popover"].visible) << "and stays";
  EXPECT_FALSE(windows.contains("dashboard"));

  windows["popover"].visible = false;
  EXPECT_EQ(reach_user_without_tray(), WithoutTray::shown);
  EXPECT_EQ(windows["dashboard"].url, "https://home.example/dashboard");
  EXPECT_TRUE(windows["dashboard"].visible);

  // A dashboard on the screen already (the sign-in page of a signed-out start) stays as it is.
  windows["dashboard"].url = "https://home.example/dashboard/login";
  // Cleared so that an empty list afterwards proves the platform was not asked to do anything.
  fake::state().calls.clear();
  EXPECT_EQ(reach_user_without_tray(), WithoutTray::shown);
  EXPECT_EQ(windows["dashboard"].url, "https://home.example/dashboard/login");
  EXPECT_TRUE(fake::state().calls.empty());

  // One the user closed before the panel's time was up stays closed.
  windows["dashboard"].visible = false;
  // The window is hidden but still exists, and that is enough for the answer to be shown without
  // opening it again.
  EXPECT_EQ(reach_user_without_tray(), WithoutTray::shown);
  EXPECT_FALSE(windows["dashboard"].visible);
  EXPECT_TRUE(fake::state().calls.empty());
}

// The argument counts at any position in the list, but only as the whole word: "--hide" does not
// match.
TEST(StartArguments, OnlyTheStartAtLoginEntryStartsHidden) {
  EXPECT_FALSE(started_hidden({}));
  EXPECT_TRUE(started_hidden({"--hidden"}));
  EXPECT_TRUE(started_hidden({"--gapplication-service", "--hidden"}));
  EXPECT_FALSE(started_hidden({"--hide"}));
}

}  // namespace
}  // namespace zelto
