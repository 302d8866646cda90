#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "program.h"

namespace zelto::e2e {
namespace {

// Both windows are titled "Zelto"; the popover is the one 340 pixels wide.
const auto is_popover = [](const XWindow& w) { return w.title == "Zelto" && w.width == 340; };
const auto is_dashboard = [](const XWindow& w) { return w.title == "Zelto" && w.width == 1280; };

std::optional<XWindow> popover(const std::vector<XWindow>& windows) {
  const auto it = std::find_if(windows.begin(), windows.end(), is_popover);
  if (it == windows.end()) return std::nullopt;
  return *it;
}

TEST(Program, StartsWithNoVisibleWindowAndThePopoverHidden) {
  Profile profile;
  // The welcome question answered, so nothing shows by itself; started at login, so the missing
  // tray does not bring up the dashboard either (tray_session_test has that case).
  profile.write_settings(R"({"askedLoginItem": true})");
  Program program(profile, {}, {"--hidden"});
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }))
      << "the popover window is created at start";
  // Give the first poll time to run; it must not show anything.
  std::this_thread::sleep_for(3s);
  const auto windows = app_windows();
  for (const auto& w : windows) EXPECT_FALSE(w.mapped) << w.title;
  EXPECT_TRUE(program.running());
}

TEST(Program, SecondStartHandsOverAndEnds) {
  Profile profile;
  profile.write_settings(R"({"askedLoginItem": true})");
  Program first(profile);
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
  Program second(profile);
  EXPECT_EQ(second.wait_exit(30s), 0);
  EXPECT_TRUE(first.running());
  const auto windows = app_windows();
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(), is_popover), 1);
  // The running copy brings the dashboard window forward.
  EXPECT_TRUE(wait_windows([](const auto& ws) {
    return std::any_of(ws.begin(), ws.end(),
                       [](const XWindow& w) { return is_dashboard(w) && w.mapped; });
  }));
}

TEST(Program, MissingSettingsFileIsNotCreatedAtStart) {
  Profile profile;
  Program program(profile);
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(std::filesystem::exists(profile.settings_file()));
}

}  // namespace
}  // namespace zelto::e2e
