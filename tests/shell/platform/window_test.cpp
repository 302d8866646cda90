// Windows by label: their state as GTK, GDK and the window manager see it, and their handlers.

#include "harness.h"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>

namespace zelto::platform::test {
namespace {

// The screen of the test session, in physical pixels, with openbox and no panel.
constexpr int screen_width = 1920;
constexpr int screen_height = 1080;

// The factor between GDK's logical pixels and the screen's physical ones: GDK_SCALE, or 1 when it
// is not set. The tests multiply what GDK reports by it, so at a scale of 2 a frame GDK puts at x
// 120 counts as being at 240.
double session_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale ? std::atof(scale) : 1.0;
}

// Gives each test windows of its own through make(), which records their labels so that TearDown()
// can destroy them. The window labelled plain_window is shared and outlives the test, so only its
// handlers are taken off.
class Windows : public testing::Test {
 protected:
  // A window of this test, created hidden from the WindowSpec that `adjust` makes of a plain one;
  // destroyed at the end of the test.
  std::string make(const std::function<void(WindowSpec&)>& adjust = nullptr) {
    WindowSpec spec;
    // The counter is static because the fixture is built anew for each test: labels go on from
    // window-1 to window-2 and so on across the whole run, and none meets one used before.
    spec.label = "window-" + std::to_string(++count_);
    spec.url = local("pages/plain.html");
    // Runs after the defaults are set, so a test can override any of them. The label is read from
    // the spec again below, so a changed one is still cleaned up.
    if (adjust) adjust(spec);
    // Only an EXPECT, as gtest's ASSERT macros need a function that returns void. After a failure
    // the label is still returned, and the test goes on with it.
    EXPECT_TRUE(create_window(spec)) << spec.label;
    made_.push_back(spec.label);
    return spec.label;
  }

  void TearDown() override {
    for (const std::string& label : made_) {
      // A test may have closed or destroyed a window itself; its label then finds nothing and is
      // skipped.
      if (GtkWindow* window = gtk::window_of(label)) gtk_widget_destroy(GTK_WIDGET(window));
    }
    // The handlers capture locals of the test by reference. Left on the shared window, they would
    // write to variables that are gone when a later test navigates it.
    on_navigation(plain_window, nullptr);
    on_new_window(plain_window, nullptr);
    on_page_load(plain_window, nullptr);
  }

  static GtkWidget* widget(const std::string& label) { return GTK_WIDGET(gtk::window_of(label)); }

 private:
  inline static int count_ = 0;
  std::vector<std::string> made_;
};

TEST_F(Windows, StartHiddenThenShowAndHide) {
  const std::string label = make([](WindowSpec& s) { s.title = "shown"; });
  EXPECT_TRUE(window_exists(label));
  EXPECT_EQ(is_visible(label), false);
  EXPECT_FALSE(mapped(label));

  EXPECT_TRUE(show(label));
  // The asked-for state is known at once, without turning the loop. The mapping takes turns of the
  // loop to arrive, so it is waited for.
  EXPECT_EQ(is_visible(label), true);
  EXPECT_TRUE(wait_until([&] { return mapped(label); }));

  EXPECT_TRUE(hide(label));
  EXPECT_EQ(is_visible(label), false);
  EXPECT_TRUE(wait_until([&] { return !mapped(label); }));
}

TEST_F(Windows, AWindowAskedToShowWaitsForItsFirstPage) {
  Server server;
  const std::string label = make([&](WindowSpec& s) { s.url = server.url("/held.html"); });
  ASSERT_TRUE(wait_until([&] { return !server.requests().empty(); }));
  EXPECT_TRUE(show(label));
  EXPECT_TRUE(focus(label));
  EXPECT_EQ(is_visible(label), true) << "to the program it is shown";
  // A few turns of the loop, well within the longest wait: nothing on the screen yet.
  wait_until([] { return false; }, 300ms);
  EXPECT_FALSE(mapped(label)) << "the window showed an empty view";

  // The answer lets the page finish, which is what the window waits for. Neither show() nor
  // focus() is called again, so both must have been remembered from before.
  server.release_held();
  EXPECT_TRUE(wait_until([&] { return mapped(label); }));
  EXPECT_TRUE(wait_until([&] { return gtk_window_is_active(gtk::window_of(label)); }))
      << "the focus asked for while it waited";
}

TEST_F(Windows, AWindowAlreadyOnTheScreenTakesTheFocusWhileItsPageLoads) {
  Server server;
  const std::string label = make([&](WindowSpec& s) {
    s.url = server.url("/held.html");
    s.visible = true;
  });
  const auto active = [](const std::string& of) {
    return gtk_window_is_active(gtk::window_of(of));
  };
  // The page is held for the whole test, so the window can get here only by giving up its wait.
  // The default timeout of wait_until() leaves ample room for that.
  ASSERT_TRUE(wait_until([&] { return mapped(label); }));
  // A second window takes the focus first, so that the focus coming to the loading one is a real
  // change and not left over from when it appeared.
  const std::string other = make();
  ASSERT_TRUE(shown_and_mapped(other));
  ASSERT_TRUE(focus(other));
  ASSERT_TRUE(wait_until([&] { return active(other); }));

  // Showing a window that is already mapped must not start the wait for its page again.
  EXPECT_TRUE(show(label));
  EXPECT_TRUE(focus(label));
  // Its page never comes: the focus must not wait for the longest wait for a page (2 s).
  EXPECT_TRUE(wait_until([&] { return active(label); }, 1500ms));
}

TEST_F(Windows, AWindowWaitsForItsPageOnlySoLongAndNotOnceHidden) {
  Server server;
  const std::string slow = make([&](WindowSpec& s) { s.url = server.url("/held.html"); });
  const std::string dropped = make([&](WindowSpec& s) { s.url = server.url("/held.html"); });
  // Both requests must be in before the release below, as release_held() answers only what the
  // server holds at that moment. A later one would stay held.
  ASSERT_TRUE(wait_until([&] { return server.requests().size() == 2; }));
  EXPECT_TRUE(show(slow));
  EXPECT_TRUE(show(dropped));
  // Hiding has to cancel the pending show as well. Otherwise the end of the wait, or the page when
  // it comes, would still map the window.
  EXPECT_TRUE(hide(dropped));
  EXPECT_EQ(is_visible(dropped), false);

  // Nothing is released yet, so this window can be mapped only because its wait ran out.
  EXPECT_TRUE(wait_until([&] { return mapped(slow); })) << "a page that never comes";
  EXPECT_FALSE(mapped(dropped));
  server.release_held();
  // Reading the text back proves that the held page has arrived, so the check after it covers the
  // moment at which a show still pending would take effect. The result is JSON, hence the quotes
  // within the string.
  EXPECT_TRUE(wait_until(
      [&] { return js(dropped, "return document.body.textContent").json == "\"held\""; }));
  EXPECT_FALSE(mapped(dropped)) << "hidden before its page came, it stays hidden";
}

// Asked from another thread while the UI thread waits for that thread, as the poller asks on
// every poll: an answer that needed the UI thread would never come.
std::pair<bool, std::optional<bool>> asked_elsewhere(const std::string& label) {
  std::pair<bool, std::optional<bool>> answer;
  // The temporary thread is joined within this statement, so the captured references stay valid
  // and the answer is read only after it was written. The join does not turn the main loop.
  std::thread([&] { answer = {window_exists(label), is_visible(label)}; }).join();
  return answer;
}

TEST_F(Windows, WhetherAWindowIsThereAndShowsIsKnownOffTheUiThread) {
  using Answer = std::pair<bool, std::optional<bool>>;
  Server server;
  const std::string label = make();
  const std::string held = make([&](WindowSpec& s) { s.url = server.url("/held.html"); });
  const std::string shown = make([](WindowSpec& s) { s.visible = true; });
  // From here on the page of the held window is pending, so showing that window leaves it in the
  // waiting state checked below.
  ASSERT_TRUE(wait_until([&] { return !server.requests().empty(); }));
  EXPECT_EQ(asked_elsewhere(label), Answer(true, false));
  // No wait for the mapping comes before this: a window created visible counts as shown whether or
  // not it has reached the screen.
  EXPECT_EQ(asked_elsewhere(shown), Answer(true, true)) << "shown from the start";
  ASSERT_TRUE(show(label));
  EXPECT_EQ(asked_elsewhere(label), Answer(true, true));
  ASSERT_TRUE(hide(label));
  EXPECT_EQ(asked_elsewhere(label), Answer(true, false));
  ASSERT_TRUE(show(held));
  EXPECT_EQ(asked_elsewhere(held), Answer(true, true))
      << "waiting for its page, it counts as shown";
  ASSERT_TRUE(hide(held));
  EXPECT_EQ(asked_elsewhere(held), Answer(true, false));
  // Destroyed through GTK and not through the platform's own calls, so what other threads are told
  // must follow the end of the widget itself. The label is then unknown: not there, and no value
  // for visible.
  gtk_widget_destroy(widget(label));
  EXPECT_EQ(asked_elsewhere(label), Answer(false, std::nullopt));
  server.release_held();
}

TEST_F(Windows, ALabelIsTakenOnlyOnce) {
  const std::string label = make();
  for (const std::string& taken : {label, std::string(plain_window), std::string()}) {
    WindowSpec spec;
    spec.label = taken;
    spec.url = local("pages/plain.html");
    // The rest of the spec is valid, so the label alone is the reason for the refusal. No window
    // comes of it, so made_ needs no entry.
    EXPECT_FALSE(create_window(spec)) << taken;
  }
}

TEST_F(Windows, APopoverLikeWindowReachesTheWindowManagerAsAsked) {
  const std::string label = make([](WindowSpec& s) {
    s.title = "Zelto";
    s.width = 340;
    s.height = 500;
    s.decorations = false;
    s.resizable = false;
    s.always_on_top = true;
    s.skip_taskbar = true;
    s.all_workspaces = true;
  });
  GtkWindow* window = gtk::window_of(label);
  EXPECT_STREQ(gtk_window_get_title(window), "Zelto");
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));
  // The spec asks only for the taskbar to be skipped; the pager hint is expected to go with it.
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(window));
  ASSERT_TRUE(shown_and_mapped(label));
  // Fetched after the window is shown, as a widget has no GdkWindow before it is realized.
  GdkWindow* surface = gtk_widget_get_window(widget(label));
  // The window manager confirms what it was asked for in the window's state.
  EXPECT_TRUE(wait_until([&] {
    const GdkWindowState state = gdk_window_get_state(surface);
    return (state & GDK_WINDOW_STATE_ABOVE) && (state & GDK_WINDOW_STATE_STICKY);
  })) << gdk_window_get_state(surface);
  EXPECT_TRUE(wait_until([&] {
    return gdk_window_get_width(surface) == 340 && gdk_window_get_height(surface) == 500;
  })) << gdk_window_get_width(surface)
      << "x" << gdk_window_get_height(surface);
  // Not resizable by the user: the window manager is told one size as both bounds.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(
      XGetWMNormalHints(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), &hints, &supplied));
  const double scale = session_scale();
  // The bounds below mean something only when their flags are set. X counts in physical pixels, so
  // at a scale of 2 a width of 340 must appear as 680 in both the minimum and the maximum.
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, 340 * scale);
  EXPECT_EQ(hints.max_width, 340 * scale);
  EXPECT_EQ(hints.min_height, 500 * scale);
  EXPECT_EQ(hints.max_height, 500 * scale);

  // It follows a new size both ways, as the popover fits its page.
  for (const int height : {240, 720, 412}) {
    // With one size as both bounds, a new size takes effect only if the bounds move with it. From
    // 500 the heights go down to 240, up to 720 and down to 412, so a bound left behind on either
    // side would show.
    ASSERT_TRUE(set_inner_size(label, 340, height));
    EXPECT_TRUE(wait_until([&] { return gdk_window_get_height(surface) == height; }))
        << height << " became " << gdk_window_get_height(surface);
  }
}

TEST_F(Windows, SizeInLogicalAndPositionInPhysicalPixels) {
  const double scale = session_scale();
  // All four combinations are tried, each with a new window, as both the size limits and the frame
  // around the window can affect sizing and placing.
  for (const bool resizable : {true, false}) {
    for (const bool decorations : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "resizable " << resizable << ", decorations " << decorations);
      const std::string label = make([&](WindowSpec& s) {
        s.width = 400;
        s.height = 300;
        s.decorations = decorations;
        s.resizable = resizable;
      });
      EXPECT_EQ(scale_factor(label), scale);
      ASSERT_TRUE(shown_and_mapped(label));
      GdkWindow* surface = gtk_widget_get_window(widget(label));

      // The sizes are those of the content in logical pixels, rounded to the nearest whole one:
      // 412.4 by 250.6 becomes 412 by 251. Cutting off the fraction would give a height of 250.
      for (const auto& [w, h, expected_w, expected_h] :
           {std::tuple{320.0, 240.0, 320, 240}, std::tuple{412.4, 250.6, 412, 251},
            std::tuple{500.0, 620.0, 500, 620}}) {
        EXPECT_TRUE(set_inner_size(label, w, h));
        EXPECT_TRUE(wait_until([&] {
          return gdk_window_get_width(surface) == expected_w &&
                 gdk_window_get_height(surface) == expected_h;
        })) << w
            << "x" << h << " gave " << gdk_window_get_width(surface) << "x"
            << gdk_window_get_height(surface);
      }

      for (const auto& [x, y] : {std::pair{240, 160}, std::pair{600, 400}}) {
        EXPECT_TRUE(set_outer_position(label, x, y));
        GdkRectangle frame{};
        EXPECT_TRUE(wait_until([&] {
          // The frame extents include the window manager's decorations, so the position is that of
          // the outer corner, also when there is a title bar. GDK gives it in logical pixels: at a
          // scale of 2, x 240 is reported as 120.
          gdk_window_get_frame_extents(surface, &frame);
          return frame.x * scale == x && frame.y * scale == y;
        })) << "moved to "
            << x << "," << y << ", frame at " << frame.x * scale << "," << frame.y * scale;
      }
    }
  }
}

TEST_F(Windows, AHiddenWindowShowsWhereItWasPlaced) {
  const double scale = session_scale();
  const std::string label = make([](WindowSpec& s) {
    s.width = 300;
    s.height = 200;
    s.decorations = false;
    s.resizable = false;
  });
  // The first round places a window that was never shown, the second one that has been on the
  // screen elsewhere and was hidden since. It must come up at 1000,600 and not return to 300,200.
  for (const auto& [x, y] : {std::pair{300, 200}, std::pair{1000, 600}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_TRUE(set_outer_position(label, x, y));
    ASSERT_TRUE(shown_and_mapped(label));
    GdkRectangle frame{};
    EXPECT_TRUE(wait_until([&] {
      gdk_window_get_frame_extents(gtk_widget_get_window(widget(label)), &frame);
      return frame.x * scale == x && frame.y * scale == y;
    })) << "frame at "
        << frame.x * scale << "," << frame.y * scale;
    EXPECT_TRUE(hide(label));
    // The next round must move a window that is really off the screen, so the unmapping is waited
    // for.
    EXPECT_TRUE(wait_until([&] { return !mapped(label); }));
  }
}

TEST_F(Windows, MonitorAtFindsTheScreenOnlyForPointsOnIt) {
  const double scale = session_scale();
  // Both corners belong to the screen: the last pixel is 1919,1079, while 1920 and 1080 are
  // already outside, as the second list checks.
  for (const auto& [x, y] :
       {std::pair{0, 0}, std::pair{screen_width - 1, screen_height - 1}, std::pair{960, 540}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const auto monitor = monitor_at(x, y);
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->scale, scale);
    EXPECT_EQ(monitor->work_area.x, 0);
    EXPECT_EQ(monitor->work_area.y, 0);
    // With no panel to reserve space, the work area is the whole screen.
    EXPECT_EQ(monitor->work_area.width, screen_width);
    EXPECT_EQ(monitor->work_area.height, screen_height);
  }
  // The ends of the 32-bit range show whether the arithmetic on coordinates copes with extremes. A
  // lookup that fell back to the nearest monitor would fail here, as it would for the points one
  // pixel beyond each edge.
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  for (const auto& [x, y] :
       {std::pair{-1, 0}, std::pair{0, -1}, std::pair{screen_width, 0}, std::pair{0, screen_height},
        std::pair{low, low}, std::pair{high, high}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_FALSE(monitor_at(x, y).has_value());
  }
}

TEST_F(Windows, FocusGoesWhereAskedAndItsLossIsReported) {
  const std::string first = make([](WindowSpec& s) { s.title = "first"; });
  const std::string second = make([](WindowSpec& s) { s.title = "second"; });
  ASSERT_TRUE(shown_and_mapped(first));
  ASSERT_TRUE(shown_and_mapped(second));
  auto active = [](const std::string& label) {
    return gtk_window_is_active(gtk::window_of(label));
  };

  EXPECT_TRUE(focus(first));
  // The handler is attached only after the window is active, so focus changes from showing the two
  // windows are not counted and one loss is exactly what must follow.
  ASSERT_TRUE(wait_until([&] { return active(first); }));
  int lost = 0;
  on_focus_lost(first, [&] { ++lost; });
  EXPECT_TRUE(focus(second));
  EXPECT_TRUE(wait_until([&] { return active(second) && lost == 1; })) << lost;
  EXPECT_FALSE(active(first));
  // The window lives until TearDown(), but the counter ends with this body, so the handler must go
  // before losing the focus can call it again.
  on_focus_lost(first, nullptr);
}

TEST_F(Windows, RestoreBringsAMinimizedWindowBack) {
  const std::string label = make();
  ASSERT_TRUE(shown_and_mapped(label));
  GdkWindow* surface = gtk_widget_get_window(widget(label));
  gtk_window_iconify(gtk::window_of(label));
  // Without this wait the check after restore() could pass at once, because the window was not yet
  // minimized.
  ASSERT_TRUE(wait_until(
      [&] { return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
  EXPECT_TRUE(restore(label));
  EXPECT_TRUE(wait_until(
      [&] { return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) == 0; }));
}

TEST_F(Windows, TheCloseHandlerKeepsTheWindowOrLetsItGo) {
  const std::string kept = make();
  const std::string closed = make();
  const std::string unhandled = make();
  int asked = 0;
  // True from the handler keeps the window and false lets it close. A window without a handler
  // closes as well.
  on_close(kept, [&] {
    ++asked;
    return true;
  });
  on_close(closed, [&] {
    ++asked;
    return false;
  });
  // As the window manager's close button does it.
  for (const auto& label : {kept, closed, unhandled}) {
    ASSERT_TRUE(shown_and_mapped(label));
    gtk_window_close(gtk::window_of(label));
  }
  // The close request is delivered by the main loop, so its effect is waited for. The count is
  // then two, one for each window with a handler.
  EXPECT_TRUE(wait_until([&] { return !window_exists(closed) && !window_exists(unhandled); }));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(window_exists(kept));
}

TEST_F(Windows, NavigationsPassTheHandlerFirst) {
  // The queries tell the addresses apart for the handler, which refuses each one that contains
  // "refused".
  const std::string allowed = local("pages/plain.html?allowed");
  const std::string refused = local("pages/plain.html?refused");
  std::vector<std::string> asked;
  int loads = 0;
  on_navigation(plain_window, [&](const Navigation& n) {
    // The program's own loads are not the user's; the scripts it runs in a page count as his.
    EXPECT_EQ(n.user_started, n.url.ends_with("by-page")) << n.url;
    asked.push_back(n.url);
    return n.url.find("refused") == std::string::npos;
  });
  on_page_load(plain_window, [&] { ++loads; });

  ASSERT_TRUE(load(plain_window, allowed));
  EXPECT_EQ(current_url(plain_window), allowed);
  EXPECT_EQ(loads, 1);

  // Refused whether the program or the page itself navigates; the refused loads' ends are no
  // page loads.
  EXPECT_TRUE(navigate(plain_window, refused));
  EXPECT_TRUE(wait_until([&] { return asked.size() == 2; }));
  // This address contains "refused" and ends in "by-page", so the handler turns it down and also
  // expects it to be marked as started by the user.
  EXPECT_TRUE(js(plain_window, "location.href = \"" + refused + "&by-page\"").ok);
  EXPECT_TRUE(wait_until([&] { return asked.size() == 3; }));
  // The page's own location shows that the old document is still there, beside what the platform
  // reports for the window.
  EXPECT_EQ(js(plain_window, "return location.href").json, "\"" + allowed + "\"");
  EXPECT_EQ(current_url(plain_window), allowed);
  EXPECT_EQ(asked, (std::vector<std::string>{allowed, refused, refused + "&by-page"}));
  EXPECT_EQ(loads, 1);
}

TEST_F(Windows, FramesLoadAsInABrowserAndOnlyTheMainFrameAsksTheHandler) {
  Server server;
  // A window made for a remote page, as the dashboard is.
  const std::string label = make([](WindowSpec& s) { s.url = "about:blank"; });
  std::vector<Navigation> asked;
  const std::string own = server.url("/");
  on_navigation(label, [&](const Navigation& n) {
    asked.push_back(n);
    return n.url.starts_with(own);
  });
  const std::string page = server.url("/framed.html");
  ASSERT_TRUE(load(label, page));

  // The frame from another origin loaded and ran, and the handler never heard of it.
  EXPECT_TRUE(wait_until([&] { return js(label, "return window.frameSaid").json == R"("shown")"; }))
      << ::testing::PrintToString(server.requests());
  const auto requests = server.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/frame-content.html"), requests.end());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].url, page);
  EXPECT_FALSE(asked[0].user_started);

  // The page sending its main frame elsewhere is asked about, without a user, and refused.
  const std::string elsewhere = server.other_origin_url("/elsewhere.html");
  EXPECT_TRUE(js(label, "location.href = \"" + elsewhere + "\"").ok);
  EXPECT_TRUE(wait_until([&] { return asked.size() == 2; }));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].url, elsewhere);
  EXPECT_EQ(current_url(label), page);
  // The frame's message is kept in a variable of the document, so finding it again shows that the
  // page was neither replaced nor reloaded.
  EXPECT_EQ(js(label, "return [location.href, window.frameSaid]").json,
            "[\"" + page + "\",\"shown\"]");
  on_navigation(label, nullptr);
}

TEST_F(Windows, NewWindowRequestsGoToTheHandlerAndNoWindowOpens) {
  ASSERT_TRUE(load(plain_window, local("pages/plain.html")));
  // Lets page script ask for windows without a click, as a click on a link with a target would.
  WebKitSettings* settings = webkit_web_view_get_settings(gtk::web_view_of(plain_window));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  std::vector<std::string> asked;
  on_new_window(plain_window, [&](const std::string& url) { asked.push_back(url); });
  const auto windows_before = g_list_length(gtk_window_list_toplevels());

  // A refused window.open() returns null to the page, so the comparison yields true. The toplevel
  // count taken before shows that no GTK window was made either.
  const Js opened =
      js(plain_window, R"(return window.open("http://127.0.0.1:9/elsewhere") === null)");
  EXPECT_TRUE(wait_until([&] { return !asked.empty(); }));
  EXPECT_EQ(asked, std::vector<std::string>{"http://127.0.0.1:9/elsewhere"});
  EXPECT_EQ(opened.json, "true") << opened.error;
  EXPECT_EQ(g_list_length(gtk_window_list_toplevels()), windows_before);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
}

TEST_F(Windows, UnknownLabelsAndBadSizesAreRefused) {
  const std::string none = "no-such-window";
  EXPECT_FALSE(window_exists(none));
  EXPECT_FALSE(show(none));
  EXPECT_FALSE(hide(none));
  EXPECT_FALSE(focus(none));
  EXPECT_FALSE(restore(none));
  EXPECT_FALSE(set_inner_size(none, 300, 200));
  EXPECT_FALSE(set_outer_position(none, 10, 10));
  EXPECT_FALSE(is_visible(none).has_value());
  EXPECT_FALSE(scale_factor(none).has_value());
  EXPECT_FALSE(navigate(none, local("pages/plain.html")));
  EXPECT_FALSE(current_url(none).has_value());
  on_close(none, [] { return true; });  // nothing to attach to, and no harm

  const std::string label = make();
  // Zero, a negative size, not-a-number and a size beyond the range of int. NaN compares false
  // with everything, so a check that only looks for sizes of zero or less would let it through.
  for (const auto& [w, h] : {std::pair{0.0, 100.0}, std::pair{100.0, -5.0},
                             std::pair{std::nan(""), 100.0}, std::pair{100.0, 1e12}}) {
    EXPECT_FALSE(set_inner_size(label, w, h)) << w << "x" << h;
  }
  WindowSpec empty;
  empty.label = "empty";
  empty.url = local("pages/plain.html");
  // Only the width is bad, so creating a window must check its size just as resizing does.
  empty.width = 0;
  EXPECT_FALSE(create_window(empty));
}

}  // namespace
}  // namespace zelto::platform::test
