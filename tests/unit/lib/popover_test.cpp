/*
 * Checks where the popover goes, how large it is and when it shows or hides. The first tests feed
 * tables to pure functions that work in physical pixels, scaling the popover's logical size and
 * gap by the monitor. The fixture tests then call show, toggle, fit and the focus and close
 * handlers against the fake platform, reading its windows and call list. Shared links those calls:
 * fitting stores the size that showing later places, and hiding stores the time that toggling
 * checks.
 */
#include "lib/popover.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "lib/shared.h"

namespace zelto {
namespace {

using platform::Monitor;
using platform::Rect;

// The popover is centred on the icon and kept 6 logical pixels inside the work area. For "taskbar
// below": x = 1700 + 12 - 170 = 1542 and y = 1040 - 412 - 6 = 622. An icon whose top lies above
// the middle of the work area puts the popover under it instead: 30 + 40 + 6 = 76 for the tall
// icon.
TEST(PopoverPosition, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Rect anchor;
    Monitor monitor;
    double height;
    Position expected;
  };
  const Monitor bottom_bar{{0, 0, 1920, 1040}, 1.0};
  // At scale 1.5 the popover is 510 by 618 with a gap of 9, so x is held at 1920 - 510 - 9 = 1401.
  // The middle is 520: a top edge at 520 counts as the lower half, one at 519.5 as the upper,
  // giving 549.5, rounded to 550. In a work area too narrow for both margins the right one wins:
  // 300 - 340 - 6 = -46. A NaN anchor fails the upper-half comparison, hence y = 622.
  const Case cases[] = {
      {"taskbar below", {1700, 1050, 24, 24}, bottom_bar, 412, {1542, 622}},
      {"taskbar below at scale 1.5",
       {1700, 1050, 24, 24},
       {{0, 0, 1920, 1040}, 1.5},
       412,
       {1401, 413}},
      {"taskbar on top", {1700, 4, 24, 24}, {{0, 40, 1920, 1040}, 1.0}, 412, {1542, 46}},
      {"taskbar on top, tall icon",
       {1700, 30, 24, 40},
       {{0, 40, 1920, 1040}, 1.0},
       412,
       {1542, 76}},
      {"taskbar at the left, icon low",
       {12, 1000, 24, 24},
       {{48, 0, 1872, 1080}, 1.0},
       412,
       {54, 662}},
      {"taskbar at the right, icon high",
       {1884, 100, 24, 24},
       {{0, 0, 1872, 1080}, 1.0},
       412,
       {1526, 130}},
      {"icon at the far left", {0, 1050, 24, 24}, bottom_bar, 412, {6, 622}},
      {"icon at the far right", {1896, 1050, 24, 24}, bottom_bar, 412, {1574, 622}},
      {"icon exactly on the middle", {900, 520, 24, 24}, bottom_bar, 412, {742, 622}},
      {"icon just above the middle, half rounds up",
       {900, 519.5, 24, 24},
       bottom_bar,
       412,
       {742, 550}},
      {"work area narrower than the popover",
       {100, 1050, 24, 24},
       {{0, 0, 300, 1040}, 1.0},
       412,
       {-46, 622}},
      {"scale 2", {3400, 2100, 48, 48}, {{0, 0, 3840, 2080}, 2.0}, 412, {3084, 1244}},
      {"scale 2 at the far right",
       {3800, 2100, 48, 48},
       {{0, 0, 3840, 2080}, 2.0},
       720,
       {3148, 628}},
      {"second monitor to the right",
       {3500, 1050, 24, 24},
       {{1920, 0, 1920, 1040}, 1.0},
       240,
       {3342, 794}},
      {"half pixel rounds away from zero", {1700.5, 1050, 24, 24}, bottom_bar, 412, {1543, 622}},
      {"default height before the page fitted", {1700, 1050, 24, 24}, bottom_bar, 720, {1542, 314}},
      {"beyond 32 bits saturates",
       {1e12, 1e12, 24, 24},
       {{0, 0, 1e13, 1e13}, 1.0},
       412,
       {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}},
      {"not a number becomes 0", {nan, nan, 24, 24}, bottom_bar, 412, {0, 622}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Position p = popover_position(c.anchor, c.monitor, c.height, kPopoverWidth);
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
  }
}

// Width is 340 times the zoom; height is the page height times the zoom, held between 240 and 720.
// So 500 at 1.5 gives 750, cut to 720, and 150 at 1.25 gives 187.5, raised to 240. A zoom that is
// zero, negative, infinite or NaN is taken as 1.
TEST(PopoverSize, FollowsTheTextScaleWithinTheHeightBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double height, zoom;
    PopoverSize expected;
  } cases[] = {
      {412, 1, {340, 412}},
      {412.5, 1, {340, 412.5}},
      // GNOME's "Large Text", and larger: the page keeps 340 CSS pixels of width.
      {412, 1.25, {425, 515}},
      {412, 1.5, {510, 618}},
      // The bounds hold for the window, not for the page: a long page scrolls at 720.
      {500, 1.5, {510, 720}},
      {720, 1.25, {425, 720}},
      {150, 1.25, {425, 240}},
      {412, 0.8, {272, 329.6}},
      // A zoom that is no zoom at all.
      {412, 0, {340, 412}},
      {412, -1.25, {340, 412}},
      {412, nan, {340, 412}},
      {412, inf, {340, 412}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " at " + std::to_string(c.zoom));
    const PopoverSize size = popover_size(c.height, c.zoom);
    // Compared with a small tolerance, because a product such as 412 times 0.8 has no exact binary
    // form.
    EXPECT_DOUBLE_EQ(size.width, c.expected.width);
    EXPECT_DOUBLE_EQ(size.height, c.expected.height);
  }
}

TEST(PopoverPosition, LogicalAnchorsUseTheWindowScale) {
  // The two flags say separately whether position and size are logical. Here just the position is
  // scaled: 850 times 2 is 1700, while the size stays 12. The second anchor is the reverse.
  const Anchor a{{850, 525}, {12, 12}, true, false};
  const Rect r = physical_anchor(a, 2.0);
  EXPECT_EQ(r.x, 1700);
  EXPECT_EQ(r.y, 1050);
  EXPECT_EQ(r.width, 12);
  EXPECT_EQ(r.height, 12);
  const Rect s = physical_anchor({{850, 525}, {12, 12}, false, true}, 2.0);
  EXPECT_EQ(s.x, 850);
  EXPECT_EQ(s.width, 24);
}

// Where the icon's place is unknown: the corner of the work area on the panel's side.
TEST(PopoverPosition, CornerOfTheWorkAreaWhereThePanelIs) {
  struct Case {
    const char* name;
    platform::Screen screen;
    Position expected;
  };
  const Rect full{0, 0, 1920, 1080};
  // The panel's side is read from the difference between screen and work area. A gap at the top
  // wins over the others; a gap at the left counts when it is the sole one. On the second monitor
  // x = 1920 + 1280 - 340 - 6 = 2854 and y = 24 + 6 = 30.
  const Case cases[] = {
      {"panel below", {full, {{0, 0, 1920, 1040}, 1.0}}, {1574, 622}},
      {"panel on top", {full, {{0, 32, 1920, 1048}, 1.0}}, {1574, 38}},
      {"panels on top and below: the top one", {full, {{0, 28, 1920, 1024}, 1.0}}, {1574, 34}},
      {"a panel on top and a dock at the left", {full, {{64, 32, 1856, 1048}, 1.0}}, {1574, 38}},
      {"vertical panel at the left alone", {full, {{48, 0, 1872, 1080}, 1.0}}, {54, 662}},
      {"vertical panel at the right alone", {full, {{0, 0, 1872, 1080}, 1.0}}, {1526, 662}},
      {"no panel: bottom right", {full, {full, 1.0}}, {1574, 662}},
      {"scale 2, panel below", {{0, 0, 3840, 2160}, {{0, 0, 3840, 2080}, 2.0}}, {3148, 1244}},
      {"second monitor, panel on top",
       {{1920, 0, 1280, 1024}, {{1920, 24, 1280, 1000}, 1.0}},
       {2854, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(corner_position(c.screen, 412), c.expected);
  }
}

class PopoverTest : public ::testing::Test {
 protected:
  // The reset comes first, since it would wipe the window and the monitor set up below. The height
  // of 412 stands for a page that has already been fitted.
  void SetUp() override {
    fake::reset();
    register_shared(std::make_unique<Shared>());
    shared().popover_height.set(412);
    fake::state().windows["popover"] = fake::Window{};
    // A 1920 x 1080 screen with a 40 pixel taskbar below the work area.
    fake::state().monitors = {{{0, 0, 1920, 1080}, {{0, 0, 1920, 1040}, 1.0}}};
  }
  static fake::Window& popover() { return fake::state().windows["popover"]; }
  static const Anchor kIcon;
};
// In physical pixels, and inside the taskbar: y = 1050 is below the work area, which ends at 1040,
// but still on the screen. The monitor therefore has to be found by its full bounds.
const Anchor PopoverTest::kIcon{{1700, 1050}, {24, 24}, false, false};

TEST_F(PopoverTest, ShowPlacesAndBroadcastsBeforeShowingThenWakes) {
  show_popover(kIcon);
  // The move precedes the show, otherwise the popover would appear at its old place and then jump.
  EXPECT_EQ(fake::state().calls,
            (std::vector<std::string>{"move popover", "show popover", "focus popover"}));
  EXPECT_EQ(popover().x, 1542);
  EXPECT_EQ(popover().y, 622);
  EXPECT_EQ(fake::state().events.size(), 1u);
  EXPECT_TRUE(shared().wake.wait_for(std::chrono::milliseconds(0)));
}

TEST_F(PopoverTest, TheMonitorHoldingTheAnchorDecides) {
  fake::state().monitors.push_back({{1920, 0, 1280, 1024}, {{1920, 0, 1280, 1024}, 2.0}});
  show_popover(Anchor{{3000, 1000}, {24, 24}, false, false});
  // The second monitor's scale of 2 applies: 340 becomes 680 and the gap 12. Centring would give
  // 2672, so the right edge limits x to 2508.
  EXPECT_EQ(popover().x, 3200 - 680 - 12);
  EXPECT_EQ(popover().y, 1024 - 824 - 12);
}

TEST_F(PopoverTest, AnchorOutsideEveryMonitorKeepsThePosition) {
  show_popover(Anchor{{5000, 5000}, {24, 24}, false, false});
  EXPECT_EQ(fake::state().calls, (std::vector<std::string>{"show popover", "focus popover"}));
  // The fake's position is optional and still empty, so nothing moved the window, though it was
  // shown.
  EXPECT_FALSE(popover().x);
}

TEST_F(PopoverTest, WithoutTheIconsPlaceTheCornerOfThePrimaryMonitor) {
  // The primary monitor, at the right of a second one, has its panel on top.
  fake::state().monitors = {{{1920, 0, 1920, 1080}, {{1920, 32, 1920, 1048}, 1.0}},
                            {{0, 0, 1920, 1080}, {{0, 0, 1920, 1040}, 1.0}}};
  show_popover();
  // Without an anchor the first monitor in the list is used, here the one at the right, whose work
  // area ends at 3840.
  EXPECT_EQ(popover().x, 3840 - 340 - 6);
  EXPECT_EQ(popover().y, 32 + 6);
  EXPECT_TRUE(popover().visible);

  // Once the icon's place is known, the popover goes beside it.
  fake::state().tray = platform::TrayConfig{};
  fake::state().tray->id = "zelto";
  fake::state().tray_rect = Rect{1700, 1050, 24, 24};
  show_popover();
  EXPECT_EQ(popover().x, 1542);
  EXPECT_EQ(popover().y, 622);

  fake::state().monitors.clear();
  fake::state().tray_rect.reset();
  // Emptied so that a move in the next call would leave a value behind.
  popover().x.reset();
  show_popover();
  EXPECT_FALSE(popover().x) << "without a monitor the popover stays where it is";
  EXPECT_TRUE(popover().visible);
}

// A click on the tray icon can take the focus away and hide the popover before the click itself is
// handled. Without the guard that click would find it hidden and open it again, so it could not be
// closed from the icon.
TEST_F(PopoverTest, ToggleAndTheReopenGuard) {
  popover().visible = true;
  toggle_popover(kIcon);
  EXPECT_FALSE(popover().visible) << "a visible popover hides";
  EXPECT_TRUE(fake::state().events.empty());

  shared().popover_hidden_at.set(std::chrono::steady_clock::now());
  toggle_popover(kIcon);
  EXPECT_FALSE(popover().visible) << "just hid on focus loss: stays closed";

  // A clock that reads earlier than the instant counts as no time passed.
  shared().popover_hidden_at.set(std::chrono::steady_clock::now() + std::chrono::hours(1));
  toggle_popover(kIcon);
  EXPECT_FALSE(popover().visible);

  // The hiding time is set back by 300 ms, which lies beyond the guard, instead of making the test
  // wait.
  shared().popover_hidden_at.set(std::chrono::steady_clock::now() - std::chrono::milliseconds(300));
  toggle_popover(kIcon);
  EXPECT_TRUE(popover().visible) << "later than the guard it opens again";

  popover().visible = false;
  // The hiding time still lies beyond the guard, so the failed query alone decides here.
  popover().fail_visibility_query = true;
  toggle_popover(kIcon);
  EXPECT_TRUE(popover().visible) << "a failed visibility question counts as hidden";
}

TEST_F(PopoverTest, FocusLossHidesAndRecordsTheTime) {
  popover().visible = true;
  const auto before = std::chrono::steady_clock::now();
  popover_focus_lost();
  EXPECT_FALSE(popover().visible);
  // Asserted before the value is dereferenced. This is the time that toggle_popover compares with
  // the clock.
  ASSERT_TRUE(shared().popover_hidden_at.get());
  EXPECT_GE(*shared().popover_hidden_at.get(), before);
}

// Alt+F4 hides the popover like a focus loss; the window stays for the next tray click.
TEST_F(PopoverTest, ACloseRequestHidesAndKeepsTheWindow) {
  popover().visible = true;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(popover_close_requested()) << "the window is kept";
  EXPECT_FALSE(popover().visible);
  ASSERT_TRUE(shared().popover_hidden_at.get());
  EXPECT_GE(*shared().popover_hidden_at.get(), before);

  // Closing started the reopen guard too, so the time is moved back a second to let the click
  // through.
  shared().popover_hidden_at.set(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  toggle_popover(kIcon);
  EXPECT_TRUE(popover().visible) << "the next click shows it again";
}

TEST_F(PopoverTest, FitMovesOnlyAVisiblePopover) {
  fit_popover(500);
  // A hidden popover is resized without being moved; its place is worked out when it is next
  // shown.
  EXPECT_EQ(fake::state().calls, std::vector<std::string>{"size popover"});
  popover().visible = true;
  fit_popover(500);
  EXPECT_EQ(fake::state().calls.back(), "move popover");
  EXPECT_EQ(popover().y, 1040 - 500 - 6)
      << "placed against the tray: the corner of the work area when it has no rectangle";
}

TEST_F(PopoverTest, AtALargerTextScaleTheWiderWindowStaysInTheWorkArea) {
  popover().text_scale = 1.5;
  popover().visible = true;
  fit_popover(412);
  EXPECT_EQ(popover().width, 510);
  EXPECT_EQ(popover().height, 618);
  // show_popover places the window by these stored values. With the unscaled width of 340 it would
  // put x at 1574, and the 510 pixel window would reach 2084 on a screen that ends at 1920.
  EXPECT_EQ(shared().popover_width.get(), 510);
  EXPECT_EQ(shared().popover_height.get(), 618);
  show_popover(Anchor{{1896, 1050}, {24, 24}, false, false});
  EXPECT_EQ(popover().x, 1920 - 510 - 6);
  EXPECT_EQ(popover().y, 1040 - 618 - 6);

  // A text scale that cannot be read counts as none.
  popover().text_scale = std::nullopt;
  fit_popover(412);
  EXPECT_EQ(popover().width, 340);
  EXPECT_EQ(shared().popover_width.get(), 340);
}

}  // namespace
}  // namespace zelto
