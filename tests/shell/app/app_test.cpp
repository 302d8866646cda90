// The program's own configuration in the real shell: the built-in popover page, the policy it is
// served under, the bridge and the permission check, with the real command handler behind it.
// The binary is the program: setup() runs as in the real start, then the tests run on the UI
// thread.

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/app.h"
#include "lib/commands.h"
#include "lib/popover.h"
#include "lib/shared.h"
#include "platform/gtk/access.h"
#include "shell/support/shell.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>

namespace zelto {
namespace {

using nlohmann::json;
using shell_test::js;
using shell_test::Server;
using shell_test::wait_until;

constexpr const char* kPopover = "popover";
constexpr const char* kPage = "zelto://localhost/renderer/popover.html";

// The web view names the page it was asked for at once; the document is there later.
bool page_ready() {
  return js(kPopover, "return location.href + ' ' + document.readyState").json ==
         "\"" + std::string(kPage) + " complete\"";
}

TEST(App, ThePageGetsTheViewFromGetState) {
  ASSERT_TRUE(wait_until(page_ready));
  const auto reply = js(kPopover, "return await window.__ZELTO__.invoke('get_state')");
  ASSERT_TRUE(reply.ok) << reply.error;
  const json view = json::parse(reply.json);
  EXPECT_EQ(view["version"], "1.0.0");
  EXPECT_EQ(view["askedLoginItem"], true);
  EXPECT_EQ(view["notifyPower"], true);
  EXPECT_EQ(view["status"]["gridNoun"], "Grid");
  // The hidden page has fitted the window to its content already, before anything shows it.
  EXPECT_TRUE(wait_until([] { return shared().popover_height.get() < 720; }))
      << shared().popover_height.get();
  // The service is unreachable here; once shown, the page shows what the poll found.
  ASSERT_TRUE(wait_until([] { return shared().status.get().state == "unreachable"; }));
  show_popover(std::nullopt);
  EXPECT_TRUE(wait_until([] {
    return js(kPopover, "return document.getElementById('message-title').textContent").json ==
           "\"Can't reach your home\"";
  }));
  hide_popover();
}

// Whether the X server has the popover's window on the screen, whatever GTK takes it for.
bool popover_on_screen() {
  GtkWindow* const window = platform::gtk::window_of(kPopover);
  GdkWindow* const surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!surface) return false;
  XWindowAttributes attributes{};
  const Status known =
      XGetWindowAttributes(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), &attributes);
  return known != 0 && attributes.map_state == IsViewable;
}

// The popover at the desktop's larger text sizes, as GTK hands them to the program (Xft/DPI from
// the session's settings), with the program's own fit_popover behind the page.
TEST(App, ThePopoverFitsItsPageAtEveryTextScale) {
  ASSERT_TRUE(wait_until(page_ready));
  GtkWindow* const window = platform::gtk::window_of(kPopover);
  ASSERT_TRUE(window);
  // Open while the test looks at it: the test's session may take the focus away.
  platform::on_focus_lost(kPopover, nullptr);
  for (const double scale : {1.25, 1.5, 1.0}) {
    SCOPED_TRACE(scale);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<int>(scale * 96 * 1024),
                 nullptr);
    const int width = static_cast<int>(std::lround(340 * scale));
    // The page refits on the zoom by itself once it is drawn (a hidden page is not); the window
    // takes the size the program gives it.
    show_popover(std::nullopt);
    EXPECT_TRUE(wait_until([&] {
      int w = 0, h = 0;
      gtk_window_get_size(window, &w, &h);
      return w == width && js(kPopover, "return innerWidth").json == "340";
    })) << js(kPopover, "return [innerWidth, innerHeight]").json;
    EXPECT_TRUE(wait_until([] {
      return js(kPopover, R"(
        const quit = document.getElementById("quit");
        quit.scrollIntoView({block: "nearest"});
        const r = quit.getBoundingClientRect();
        document.body.scrollTop = 0;
        return r.bottom <= innerHeight && r.right <= innerWidth;)")
                 .json == "true";
    })) << "Quit is out of reach";
    // The page's last refit may still be on its way to the window: its size is awaited.
    int w = 0, h = 0;
    EXPECT_TRUE(wait_until([&] {
      gtk_window_get_size(window, &w, &h);
      return std::abs(shared().popover_height.get() - h) <= 0.5;
    })) << "the window is "
        << h << " high, the program asked for " << shared().popover_height.get();
    EXPECT_LE(h, 720);
    EXPECT_EQ(shared().popover_width.get(), 340 * scale);
    // Shown the moment after the last test hid it, it is still on the screen: the window
    // manager's withdrawal of the last show did not take this one along.
    EXPECT_TRUE(popover_on_screen());
    hide_popover();
  }
  platform::on_focus_lost(kPopover, popover_focus_lost);
}

TEST(App, ThePolicyRefusesInlineAndForeignCode) {
  ASSERT_TRUE(wait_until(page_ready));
  Server server;
  const auto inline_ran = js(kPopover, R"(
    const s = document.createElement("script");
    s.textContent = "window.inlineRan = true";
    document.body.appendChild(s);
    await new Promise((r) => setTimeout(r, 200));
    return window.inlineRan === true;)");
  EXPECT_EQ(inline_ran.json, "false") << inline_ran.error;
  const auto foreign_ran = js(kPopover, R"(
    const s = document.createElement("script");
    s.src = ")" + server.url("/remote.js") + R"(";
    const done = new Promise((r) => { s.onload = () => r("loaded"); s.onerror = () => r("refused"); });
    document.body.appendChild(s);
    return await done;)");
  EXPECT_EQ(foreign_ran.json, "\"refused\"") << foreign_ran.error;
  EXPECT_TRUE(server.requests().empty()) << "nothing was even asked of the other origin";
  const auto inline_style = js(kPopover, R"(
    const s = document.createElement("style");
    s.textContent = "body { outline: 7px solid red }";
    document.head.appendChild(s);
    await new Promise((r) => setTimeout(r, 100));
    return getComputedStyle(document.body).outlineWidth;)");
  EXPECT_NE(inline_style.json, "\"7px\"");
}

// No remote page gets into the popover, whoever asks; and were one there, its calls would be
// refused by the address the view names.
TEST(App, ThePopoverHoldsItsPageAndRefusesCallsFromAnyOther) {
  ASSERT_TRUE(wait_until(page_ready));
  Server server;
  const std::string remote = server.url("/remote.html");
  EXPECT_TRUE(platform::navigate(kPopover, remote));
  EXPECT_TRUE(js(kPopover, "location.href = \"" + remote + "?by-page\"").ok);
  // Decided in order: once the page after them has loaded, neither can load any more.
  const std::string again = std::string(kPage) + "?again";
  ASSERT_TRUE(shell_test::load(kPopover, again));
  EXPECT_EQ(platform::current_url(kPopover), again);
  EXPECT_EQ(server.requests(), std::vector<std::string>{});

  const platform::Reply reply =
      handle_call({kPopover, remote, "set_notify_power", R"({"enabled":false})"});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error.find("not allowed"), std::string::npos) << reply.error;
  EXPECT_TRUE(shared().settings.get().notify_power) << "nothing changed";
  ASSERT_TRUE(shell_test::load(kPopover, kPage));
}

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // What the real start does before the shell runs; nothing to reach, and no welcome prompt.
  ::setenv("ZELTO_URL", "http://127.0.0.1:9", 1);
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home) {
    zelto::Settings answered;
    answered.asked_login_item = true;
    zelto::save_settings(*zelto::settings_path(), answered);
  }
  zelto::hand_client_to_setup(
      zelto::build_http_client(zelto::PollSchedule{}.request_limit).value());
  zelto::platform::Config config = zelto::app_config();
  config.setup = [] { return zelto::setup(); };
  return zelto::shell_test::run(config, [] { return RUN_ALL_TESTS(); });
}
