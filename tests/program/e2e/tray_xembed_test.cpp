// The tray icon in an XEmbed tray (trayer), where no StatusNotifierWatcher is on the bus: real
// clicks on the embedded icon.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "input.h"
#include "program.h"
#include "trayer.h"

namespace zelto::e2e {
namespace {

double session_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale ? std::atof(scale) : 1.0;
}

std::optional<XWindow> popover() {
  for (const XWindow& w : app_windows()) {
    if (w.title == "Zelto" && !w.override_redirect) return w;
  }
  return std::nullopt;
}

bool wait_popover(bool mapped) {
  return wait_windows([&](const auto&) {
    const auto p = popover();
    return p && p->mapped == mapped;
  });
}

// The icon as the tray embedded it, once it is there.
std::optional<XWindow> tray_icon() {
  for (const XWindow& w : windows_of_class("zelto")) {
    if (w.mapped && w.width > 1 && w.height > 1) return w;
  }
  return std::nullopt;
}

class TrayXEmbed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(trayer_.started()) << "trayer is installed";
    profile_.write_settings(R"({"askedLoginItem": true})");
    program_.emplace(profile_);
    ASSERT_TRUE(wait_windows([](const auto&) { return tray_icon().has_value(); }))
        << "the icon is embedded in the tray";
    icon_ = *tray_icon();
    ASSERT_TRUE(wait_windows([](const auto&) { return popover().has_value(); }));
  }

  int icon_centre_x() const { return icon_.x + icon_.width / 2; }
  int icon_centre_y() const { return icon_.y + icon_.height / 2; }

  Trayer trayer_;
  Profile profile_;
  std::optional<Program> program_;
  XWindow icon_;
};

TEST_F(TrayXEmbed, LeftClickOpensThePopoverBesideTheIconAndASecondClosesIt) {
  const auto area = work_area();
  ASSERT_TRUE(area);
  ASSERT_LT(area->y + area->height, 1080 * 1) << "the panel's strut shrinks the work area";
  const double s = session_scale();
  const double width = 340 * s;
  const double margin = 6 * s;
  const double slack = s - 0.5;  // GTK moves windows in logical pixels

  // A middle click does nothing by itself: had it opened the popover, the left click would close
  // it.
  ASSERT_TRUE(click_at(icon_centre_x(), icon_centre_y(), 2));
  ASSERT_TRUE(click_at(icon_centre_x(), icon_centre_y(), 1));

  // Centred on the icon, kept inside the work area, standing on its bottom.
  const double left = std::min(std::max(icon_.x + icon_.width / 2.0 - width / 2, area->x + margin),
                               area->x + area->width - width - margin);
  const double bottom = area->y + area->height - margin;
  std::string wrong;
  EXPECT_TRUE(wait_windows(
      [&](const auto&) {
        const auto p = popover();
        if (!p || !p->mapped) {
          wrong = "not shown";
          return false;
        }
        wrong = "frame at " + std::to_string(p->frame_x) + "," + std::to_string(p->frame_y) +
                " size " + std::to_string(p->frame_width) + "x" + std::to_string(p->frame_height);
        return std::abs(p->frame_x - left) <= slack &&
               std::abs(p->frame_y + p->frame_height - bottom) <= slack;
      },
      10s))
      << "expected left " << left << ", bottom " << bottom << "; " << wrong;

  ASSERT_TRUE(click_at(icon_centre_x(), icon_centre_y(), 1));
  EXPECT_TRUE(wait_popover(false)) << "the second click closes the popover";
}

TEST_F(TrayXEmbed, RightClickShowsTheMenuWhoseQuitEndsTheProgramWithZero) {
  ASSERT_TRUE(click_at(icon_centre_x(), icon_centre_y(), 3));
  std::optional<XWindow> menu;
  ASSERT_TRUE(wait_windows([&](const auto& windows) {
    for (const XWindow& w : windows) {
      if (w.override_redirect && w.mapped && w.height > 20) menu = w;
    }
    return menu.has_value();
  })) << "a menu window appears";
  EXPECT_FALSE(popover().value_or(XWindow{}).mapped) << "the right button leaves the popover";

  // "Quit Zelto" is the last of the menu's rows.
  ASSERT_TRUE(click_at(menu->x + menu->width / 2, menu->y + menu->height - 12, 1));
  EXPECT_EQ(program_->wait_exit(30s), 0);
}

}  // namespace
}  // namespace zelto::e2e
