// The tray icon as a StatusNotifierItem, with the real program and a tray host of the tests' own
// on the session bus.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "input.h"
#include "program.h"
#include "sni_host.h"

namespace zelto::e2e {
namespace {

constexpr const char* kUnreachable = "Zelto: can't reach your home right now";

double session_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale ? std::atof(scale) : 1.0;
}

std::optional<XWindow> popover(const std::vector<XWindow>& windows) {
  for (const XWindow& w : windows) {
    if (w.title == "Zelto") return w;
  }
  return std::nullopt;
}

bool popover_mapped(const std::vector<XWindow>& windows) {
  const auto p = popover(windows);
  return p && p->mapped;
}

bool wait_popover(bool mapped, std::chrono::milliseconds timeout = 30s) {
  return wait_windows([&](const auto& ws) { return popover_mapped(ws) == mapped; }, timeout);
}

class TraySni : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_->ok()) << "the test host owns the watcher's name";
    profile_.write_settings(R"({"askedLoginItem": true})");
    program_.emplace(profile_);
    const auto found = host_->wait_item();
    ASSERT_TRUE(found) << "the program's item registers with the watcher";
    item_ = *found;
  }

  // Once the first poll has ended, no status change comes between the test's steps.
  void wait_first_poll() {
    ASSERT_TRUE(host_->wait_tooltip_signals(1));
    ASSERT_EQ(host_->tooltip(item_), kUnreachable);
    ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
  }

  std::unique_ptr<SniHost> host_ = std::make_unique<SniHost>();
  Profile profile_;
  std::optional<Program> program_;
  SniItem item_;
};

std::string string_property(SniHost& host, const SniItem& item, const char* name) {
  const Variant value = host.property(item, name);
  if (!value) return "(no answer)";
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value.get(), nullptr);
  }
  const char* type = g_variant_get_type_string(value.get());
  const gobject::Handle<char> text{g_variant_print(value.get(), FALSE)};
  return std::string(type) + " " + text.get();
}

TEST_F(TraySni, RegistersItsItemWithPropertiesAndMenu) {
  EXPECT_EQ(item_.service, "org.kde.StatusNotifierItem-" + std::to_string(program_->pid()) + "-1");
  EXPECT_EQ(item_.path, "/StatusNotifierItem");
  const auto listed = host_->registered_property();
  EXPECT_NE(std::find(listed.begin(), listed.end(), item_.service + item_.path), listed.end());

  const struct {
    const char* name;
    std::string value;
  } properties[] = {
      {"Category", "ApplicationStatus"},
      {"Id", "zelto"},
      {"Title", "Zelto"},
      {"Status", "Active"},
      {"IconName", "app.zelto.ZeltoDesktop"},
      // Run from the build folder: the source tree's theme.
      {"IconThemePath", ZELTO_SOURCE_ICONS},
      {"WindowId", "i 0"},
      {"ItemIsMenu", "b false"},
  };
  for (const auto& p : properties) {
    EXPECT_EQ(string_property(*host_, item_, p.name), p.value) << p.name;
  }
  EXPECT_FALSE(string_property(*host_, item_, "Menu").empty());

  // A picture per size, ARGB in network byte order, each drawn for its size: opaque in the middle
  // (the mark), clear in the corner.
  const Variant pixmap = host_->property(item_, "IconPixmap");
  ASSERT_TRUE(pixmap);
  ASSERT_STREQ(g_variant_get_type_string(pixmap.get()), "a(iiay)");
  std::vector<int> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmap.get()); ++i) {
    const Variant image{g_variant_get_child_value(pixmap.get(), i)};
    gint32 width = 0, height = 0;
    g_variant_get_child(image.get(), 0, "i", &width);
    g_variant_get_child(image.get(), 1, "i", &height);
    EXPECT_EQ(width, height);
    sizes.push_back(width);
    const Variant bytes{g_variant_get_child_value(image.get(), 2)};
    gsize size = 0;
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    ASSERT_EQ(size, static_cast<gsize>(width) * height * 4) << width;
    EXPECT_EQ(argb[0], 0) << width << " px: the corner is clear";
    const gsize middle = (static_cast<gsize>(height / 2) * width + width / 2) * 4;
    EXPECT_EQ(argb[middle], 0xFF) << width << " px: the middle is opaque";
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));

  const auto menu = host_->menu(item_);
  ASSERT_TRUE(menu) << "the Menu object answers GetLayout";
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ((*menu)[0].label, "Open Zelto");
  EXPECT_EQ((*menu)[0].type, "");
  EXPECT_EQ((*menu)[1].type, "separator");
  EXPECT_EQ((*menu)[2].label, "Quit Zelto");
  EXPECT_EQ((*menu)[2].type, "");
}

TEST_F(TraySni, TooltipFollowsTheStatus) {
  // "Zelto" until the first poll ends; that poll finds nobody at the service's address. The
  // status line, which starts with the name, is the title, with no body to repeat it.
  ASSERT_TRUE(host_->wait_tooltip_signals(1)) << "NewToolTip after the first poll";
  EXPECT_EQ(host_->tooltip(item_), kUnreachable);
  const Variant tooltip = host_->property(item_, "ToolTip");
  ASSERT_TRUE(tooltip);
  const gobject::Handle<char> printed{g_variant_print(tooltip.get(), FALSE)};
  EXPECT_STREQ(printed.get(), "('', [], \"Zelto: can't reach your home right now\", '')");
}

// Where an Activate puts the popover: physical points, with the expectation in the terms of the
// placement rules. The screen (1920 x 1080) has no panel, so the work area is all of it.
struct Click {
  const char* what;
  int x, y;
  std::optional<std::pair<int, int>> pointer;  // where the pointer is; the point is off-screen
  enum { centred, left_edge, right_edge } horizontal;
  enum { bottom, below_point } vertical;
};

class TraySniPlacement : public TraySni, public ::testing::WithParamInterface<Click> {};

TEST_P(TraySniPlacement, ActivateShowsThePopoverBesideThePointAndAgainHidesIt) {
  const Click& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(wait_first_poll());
  const auto area = work_area();
  ASSERT_TRUE(area);
  const double s = session_scale();
  const double margin = 6 * s;
  // GTK moves windows in logical pixels, which at scale 2 are two physical ones.
  const double slack = s - 0.5;

  if (c.pointer) {
    ASSERT_TRUE(move_pointer(c.pointer->first, c.pointer->second));
  }
  const double point_x = c.pointer ? c.pointer->first : c.x;
  const double point_y = c.pointer ? c.pointer->second : c.y;
  // Where the popover's frame should be; the popover's size is its own (the page fits it).
  const auto misplaced = [&](const XWindow& p) {
    std::string wrong;
    const auto check = [&](const char* edge, double actual, double expected) {
      if (std::abs(actual - expected) > slack) {
        wrong += std::string(edge) + " at " + std::to_string(actual) + ", not " +
                 std::to_string(expected) + "; ";
      }
    };
    check("width", p.width, 340 * s);
    switch (c.horizontal) {
      case Click::centred:  // on the middle of the 1 x 1 rectangle at the point
        check("centre", p.frame_x + p.frame_width / 2.0, point_x + 0.5);
        break;
      case Click::left_edge:
        check("left edge", p.frame_x, area->x + margin);
        break;
      case Click::right_edge:
        check("right edge", p.frame_x + p.frame_width, area->x + area->width - margin);
        break;
    }
    switch (c.vertical) {
      case Click::bottom:
        check("bottom edge", p.frame_y + p.frame_height, area->y + area->height - margin);
        break;
      case Click::below_point:
        check("top edge", p.frame_y, point_y + 1 + margin);
        break;
    }
    return wrong;
  };

  ASSERT_TRUE(host_->activate(item_, c.x, c.y));
  // The page may fit its height to the View that showing it pushed: the popover settles in place.
  std::string wrong;
  EXPECT_TRUE(wait_windows(
      [&](const auto& windows) {
        const auto p = popover(windows);
        wrong = !p || !p->mapped ? "not shown" : misplaced(*p);
        return wrong.empty();
      },
      10s))
      << c.what << ": " << wrong;

  ASSERT_TRUE(host_->activate(item_, c.x, c.y));
  EXPECT_TRUE(wait_popover(false)) << "a second Activate hides the popover";
}

INSTANTIATE_TEST_SUITE_P(
    Points, TraySniPlacement,
    ::testing::Values(
        Click{"lower half", 960, 900, std::nullopt, Click::centred, Click::bottom},
        Click{"exactly on the middle", 1200, 540, std::nullopt, Click::centred, Click::bottom},
        Click{"upper half", 700, 100, std::nullopt, Click::centred, Click::below_point},
        Click{"far right", 1915, 1075, std::nullopt, Click::right_edge, Click::bottom},
        Click{"far left", 3, 800, std::nullopt, Click::left_edge, Click::bottom},
        Click{"off every monitor", -5000, 99999, std::pair{1300, 1000}, Click::centred,
              Click::bottom}),
    [](const auto& test) {
      std::string name = test.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST_F(TraySni, FocusLossHidesThePopoverAndAClickRightAfterLeavesItClosed) {
  ASSERT_NO_FATAL_FAILURE(wait_first_poll());
  FocusWindow other;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(host_->activate(item_, 960, 900));
    ASSERT_TRUE(wait_popover(true));
    // The program hides the popover after this instant, so an Activate that answers less than
    // the guard's 250 ms after it surely came within the guard.
    const auto focus_moved = std::chrono::steady_clock::now();
    ASSERT_TRUE(other.activate());
    ASSERT_TRUE(wait_popover(false, 10s)) << "losing the focus hides the popover";
    ASSERT_TRUE(host_->activate(item_, 960, 900));
    const bool within_guard = std::chrono::steady_clock::now() - focus_moved < 200ms;
    // Past the guard: had the early Activate opened the popover, this one closes it.
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(host_->activate(item_, 960, 900));
    if (within_guard) {
      EXPECT_TRUE(wait_popover(true)) << "an Activate past the guard opens the popover again, "
                                         "and the one within it did not";
      return;
    }
    // The test was too slow to prove anything: close the popover if it is open, and again once
    // the guard of that hide, which also took the focus, has passed.
    if (wait_popover(true, 2s)) {
      ASSERT_TRUE(host_->activate(item_, 960, 900));
      ASSERT_TRUE(wait_popover(false));
      std::this_thread::sleep_for(400ms);
    }
  }
  GTEST_SKIP() << "the machine was too slow to send an Activate within 250 ms of the focus loss";
}

TEST_F(TraySni, QuitFromTheMenuEndsTheProgramWithZero) {
  const auto menu = host_->menu(item_);
  ASSERT_TRUE(menu);
  const auto quit = std::find_if(menu->begin(), menu->end(),
                                 [](const MenuEntry& e) { return e.label == "Quit Zelto"; });
  ASSERT_NE(quit, menu->end());
  host_->click_menu(item_, quit->id);  // the program may end before it answers
  EXPECT_EQ(program_->wait_exit(30s), 0);
}

TEST_F(TraySni, RegistersAgainWithEachNewWatcher) {
  for (int panel = 0; panel < 2; ++panel) {
    host_.reset();  // the panel goes away
    host_ = std::make_unique<SniHost>();
    ASSERT_TRUE(host_->ok());
    const auto again = host_->wait_item();
    ASSERT_TRUE(again) << "the item registers with the new watcher";
    EXPECT_EQ(*again, item_);
    EXPECT_EQ(host_->registrations(), 1);
  }
  EXPECT_EQ(string_property(*host_, item_, "Id"), "zelto");
}

}  // namespace
}  // namespace zelto::e2e
