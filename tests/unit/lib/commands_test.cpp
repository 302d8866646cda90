/*
 * Sends page commands through handle_call, as a page would, and looks at what they leave behind:
 * the reply, the settings in memory and on disk, the views pushed to the popover, and the poller's
 * wake-up. The fixture registers a new Shared for each test and replaces the desktop with the fake
 * platform, whose state holds the windows and recorded events. Settings commands are checked along
 * that whole path, while refused calls must leave every checked part of it untouched. The last
 * tests cover the permission table, the view and the wake-up signal directly.
 */
#include "lib/commands.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "lib/manifest.h"
#include "lib/shared.h"
#include "lib/view.h"
#include "support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Calls are accepted from this origin. The refusal test varies the scheme, host and port against
// it.
constexpr const char* kLocalPage = "zelto://localhost/renderer/popover.html";

// A fresh Shared with the popover window present and the settings file in a temporary folder.
class CommandsTest : public ::testing::Test {
 protected:
  // The reset comes first because it clears the fake's state, and the popover window is then put
  // into the new one.
  void SetUp() override {
    fake::reset();
    dir_ = temp_.path;
    auto s = std::make_unique<Shared>();
    // The "app" folder does not exist yet, so the first command that saves has to create it.
    s->settings_path = dir_ / "app" / "settings.json";
    s->status.set(placeholder_status("loading", "Zelto"));
    register_shared(std::move(s));
    fake::state().windows["popover"] = fake::Window{};
  }

  // The defaults describe a permitted caller, so a test names a label or page just when it wants a
  // refusal.
  static platform::Reply call(const std::string& command, const std::string& args = "{}",
                              const std::string& label = "popover",
                              const std::string& page = kLocalPage) {
    return handle_call({label, page, command, args});
  }

  // A file that is not there gives nullopt, not an empty text, so a test can tell "not written"
  // from "written empty".
  std::optional<std::string> settings_file() const {
    std::ifstream in(shared().settings_path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A zero wait takes the pending wake-up with it. Asking twice after one wake-up gives true, then
  // false, so a test stores or checks the answer once.
  static bool wake_pending() { return shared().wake.wait_for(std::chrono::milliseconds(0)); }

  // Returns everything broadcast since the event list was last cleared, and fails the test if an
  // event went to another window or under another name.
  static std::vector<json> pushed_views() {
    std::vector<json> views;
    for (const auto& e : fake::state().events) {
      EXPECT_EQ(e.label, "popover");
      EXPECT_EQ(e.event, "zelto://state");
      views.push_back(json::parse(e.payload));
    }
    return views;
  }

  const zelto::testing::TempDir temp_ = zelto::testing::make_temp_dir();
  fs::path dir_;
};

TEST_F(CommandsTest, ViewAtStartUp) {
  const platform::Reply reply = call("get_state");
  ASSERT_TRUE(reply.ok) << reply.error;
  // The reply is compared as text, which also fixes the order of the keys and that unknown
  // readings are written as null instead of being left out.
  EXPECT_EQ(reply.json,
            R"({"status":{"state":"loading","percent":null,"direction":null,"batteryWatts":null,)"
            R"("runway":null,"gridOn":null,"gridNoun":"Grid","gridSince":null,"solar":null,)"
            R"("load":null,"alerts":0,"readAt":null,"title":"","tooltip":"Zelto"},)"
            R"("loginItem":false,"notifyPower":true,"askedLoginItem":false,"sample":false,)"
            R"("version":"1.0.0"})");
  EXPECT_TRUE(fake::state().events.empty()) << "get_state does not broadcast";
  EXPECT_FALSE(settings_file());
}

TEST_F(CommandsTest, SettingsCommandsWriteBroadcastAndAnswer) {
  struct Case {
    const char* command;
    const char* args;
    const char* result;
    // In the order asked_login_item, notify_power, sample. The defaults are {false, true, false},
    // so {true, true, false} differs in the answered welcome alone.
    Settings after;
    // Switching the sample needs a new poll cycle, because the cycle decides whether the sample
    // stands in for the home. The other settings rows need none.
    bool wakes;
  };
  const Case cases[] = {
      {"set_sample", R"({"enabled":true})", "null", {false, true, true}, true},
      {"set_sample", R"({"enabled":false})", "null", {false, true, false}, true},
      {"set_notify_power", R"({"enabled":false})", "null", {false, false, false}, false},
      // Unchanged values are written and broadcast all the same.
      {"set_notify_power", R"({"enabled":true})", "null", {false, true, false}, false},
      {"dismiss_welcome", "{}", "null", {true, true, false}, false},
      {"set_login_item", R"({"enabled":true})", "true", {true, true, false}, false},
      {"set_login_item", R"({"enabled":false})", "false", {true, true, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // Each row starts from the defaults, so `after` shows the effect of its own command and not of
    // the rows before it.
    shared().settings.set(Settings{});
    fake::state().events.clear();
    const platform::Reply reply = call(c.command, c.args);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.json, c.result);
    EXPECT_EQ(shared().settings.get(), c.after);
    EXPECT_EQ(settings_file(), settings_text(c.after));
    const auto views = pushed_views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]["sample"], c.after.sample);
    EXPECT_EQ(views[0]["notifyPower"], c.after.notify_power);
    EXPECT_EQ(views[0]["askedLoginItem"], c.after.asked_login_item);
    // The login item is no part of Settings: the view asks the system, here the fake's autostart
    // flag.
    EXPECT_EQ(views[0]["loginItem"], fake::state().autostart);
    // This also uses up the wake-up, so a row that wakes the poller leaves nothing pending for the
    // next one.
    EXPECT_EQ(wake_pending(), c.wakes);
  }
}

TEST_F(CommandsTest, LoginItemFailureStillAnswersTheWelcome) {
  fake::state().autostart_error = "no autostart folder";
  const platform::Reply reply = call("set_login_item", R"({"enabled":true})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "no autostart folder");
  // The answer to the welcome is kept, saved and broadcast although the autostart call failed.
  // Otherwise the failure would bring the same question up again.
  EXPECT_TRUE(shared().settings.get().asked_login_item);
  EXPECT_EQ(settings_file(), settings_text({true, true, false}));
  const auto views = pushed_views();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["askedLoginItem"], true);
  EXPECT_EQ(views[0]["loginItem"], false);
}

TEST_F(CommandsTest, UnwritableSettingsFileKeepsTheChangeInMemory) {
  // A regular file where the settings folder should be.
  std::ofstream(dir_ / "app") << "x";
  // With a file named "app" in the way the folder cannot be created, so saving fails. The command
  // still answers ok and broadcasts the new value.
  ASSERT_TRUE(call("set_notify_power", R"({"enabled":false})").ok);
  EXPECT_FALSE(shared().settings.get().notify_power);
  EXPECT_EQ(pushed_views().size(), 1u);
}

TEST_F(CommandsTest, WindowAndPollerCommands) {
  EXPECT_EQ(call("refresh").json, "null");
  EXPECT_TRUE(wake_pending());
  // The check above took the wake-up, so this one shows that refresh raised a single one.
  EXPECT_FALSE(wake_pending());

  struct Fit {
    double height;
    double applied;
  };
  // Heights are held to 240 to 720 and otherwise kept as they are: 100 becomes 240, 1000 becomes
  // 720, and 412.5 is not rounded. The width stays 340 throughout.
  for (const Fit f : {Fit{100, 240}, Fit{1000, 720}, Fit{412, 412}, Fit{412.5, 412.5}, Fit{-5, 240},
                      Fit{1e308, 720}}) {
    SCOPED_TRACE(f.height);
    ASSERT_TRUE(call("fit_popover", json{{"height", f.height}}.dump()).ok);
    EXPECT_EQ(fake::state().windows["popover"].width, 340);
    EXPECT_EQ(fake::state().windows["popover"].height, f.applied);
    EXPECT_EQ(shared().popover_height.get(), f.applied);
  }
  // The loop above writes its heights as floating-point numbers such as 412.0, so the integer form
  // of JSON needs a call of its own.
  ASSERT_TRUE(call("fit_popover", R"({"height":300})").ok) << "an integer height";
  EXPECT_EQ(shared().popover_height.get(), 300);

  fake::state().windows["popover"].visible = true;
  ASSERT_TRUE(call("hide_popover").ok);
  EXPECT_FALSE(fake::state().windows["popover"].visible);
  EXPECT_FALSE(shared().popover_hidden_at.get()) << "only a focus loss records the time";

  EXPECT_TRUE(call("open_zelto", R"({"place":"login"})").ok);
  EXPECT_TRUE(call("open_zelto", R"({"place":""})").ok);
  EXPECT_TRUE(fake::state().events.empty()) << "none of these broadcast";

  // The fake's exit throws, which lets the test go on after quit and read the exit code. Reaching
  // FAIL means that quit came back to its caller.
  try {
    call("quit");
    FAIL() << "quit returned";
  } catch (const fake::ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
}

TEST_F(CommandsTest, WithoutPopoverWindowCommandsStillSucceed) {
  fake::state().windows.clear();
  EXPECT_TRUE(call("fit_popover", R"({"height":412})").ok);
  // 720 is the height a new Shared starts with, so the requested 412 was not stored.
  EXPECT_EQ(shared().popover_height.get(), 720) << "nothing is stored without a window";
  EXPECT_TRUE(call("hide_popover").ok);
  EXPECT_TRUE(call("set_sample", R"({"enabled":true})").ok);
  // set_sample succeeded and tried to broadcast, but there is no popover to receive the view.
  EXPECT_TRUE(fake::state().events.empty());
}

TEST_F(CommandsTest, BadArgumentsChangeNothing) {
  struct Case {
    const char* command;
    const char* args;
    // The error has to name this argument as well as the command, so that a page's author can find
    // the wrong call.
    const char* argument;
  };
  const Case cases[] = {
      {"set_sample", "{}", "enabled"},
      {"set_sample", R"({"enabled":"true"})", "enabled"},
      {"set_sample", R"({"enabled":1})", "enabled"},
      {"set_sample", R"({"enabled":null})", "enabled"},
      {"set_sample", R"({"Enabled":true})", "enabled"},
      {"set_notify_power", R"({"enabled":[true]})", "enabled"},
      {"set_login_item", R"({"enabled":{}})", "enabled"},
      {"fit_popover", R"({"height":"412"})", "height"},
      {"fit_popover", R"({"height":true})", "height"},
      {"fit_popover", "{}", "height"},
      {"open_zelto", "{}", "place"},
      {"open_zelto", R"({"place":1})", "place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const platform::Reply reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find(c.argument), std::string::npos) << reply.error;
    EXPECT_NE(reply.error.find(c.command), std::string::npos) << reply.error;
  }
  // Checked once after all the rows: a change made by just one of them would still show here.
  EXPECT_EQ(shared().settings.get(), Settings{});
  EXPECT_EQ(shared().popover_height.get(), 720);
  EXPECT_FALSE(settings_file());
  EXPECT_TRUE(fake::state().events.empty());
  EXPECT_FALSE(wake_pending());
  // No platform call was recorded either, so the arguments are checked before a command acts.
  EXPECT_EQ(fake::state().calls, std::vector<std::string>{});
}

TEST_F(CommandsTest, CallsOutsideTheGrantAreRefused) {
  struct Case {
    const char* label;
    const char* page;
    const char* command;
    const char* args;
    const char* error;
  };
  const std::string big(1 << 20, 'x');
  // The error tells which check stopped the call. A wrong window label or page origin gives "not
  // allowed", an unknown or differently cased command "not found", and arguments that are no JSON
  // object an error naming "object".
  const Case cases[] = {
      {"dashboard", kLocalPage, "set_sample", R"({"enabled":true})", "not allowed"},
      {"popover", "https://zelto.example/renderer/popover.html", "set_sample",
       R"({"enabled":true})", "not allowed"},
      {"popover", "http://127.0.0.1:9/x", "get_state", "{}", "not allowed"},
      {"popover", "zelto://evil.example/renderer/popover.html", "quit", "{}", "not allowed"},
      {"popover", "zelto://localhost:8/renderer/popover.html", "quit", "{}", "not allowed"},
      {"popover", "about:blank", "quit", "{}", "not allowed"},
      {"popover", "", "quit", "{}", "not allowed"},
      {"popover", kLocalPage, "Get_State", "{}", "not found"},
      {"popover", kLocalPage, "open_dashboard", "{}", "not found"},
      {"popover", kLocalPage, big.c_str(), "{}", "not found"},
      {"popover", kLocalPage, "set_sample", "[true]", "object"},
      {"popover", kLocalPage, "set_sample", "not json", "object"},
      {"popover", kLocalPage, "set_sample", "", "object"},
  };
  for (const auto& c : cases) {
    // The command is cut to 20 characters because one row's name is a mebibyte long and would
    // flood the trace.
    SCOPED_TRACE(std::string(c.label) + " " + c.page + " " + std::string(c.command).substr(0, 20));
    const platform::Reply reply = call(c.command, c.args, c.label, c.page);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.error.find(c.error), std::string::npos) << reply.error;
  }
  EXPECT_EQ(shared().settings.get(), Settings{});
  EXPECT_TRUE(fake::state().events.empty());
  // Several refused rows ask for quit, so an exit code here would mean that one of them got
  // through.
  EXPECT_FALSE(fake::state().exit_code);
}

TEST(Manifest, PermissionNames) {
  const auto& table = command_permissions();
  ASSERT_EQ(table.size(), 10u);
  // A command whose allow permission is absent from the popover's grant could not be called by the
  // page, so a new command needs an entry in both.
  for (const auto& p : table) {
    EXPECT_NE(
        std::find(popover_grant().permissions.begin(), popover_grant().permissions.end(), p.allow),
        popover_grant().permissions.end());
  }
  // These entries are read by position: a command inserted ahead of them shifts the table and
  // these checks with it. Permission names are written with hyphens where the command has
  // underscores.
  EXPECT_EQ(table[9].command, "set_sample");
  EXPECT_EQ(table[8].allow, "allow-set-notify-power");
  EXPECT_EQ(table[8].deny, "deny-set-notify-power");
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
            "connect-src ipc: zelto://localhost");
}

TEST_F(CommandsTest, ViewWhenTheLoginItemCannotBeAsked) {
  fake::state().autostart = true;
  fake::state().autostart_query_fails = true;
  // Autostart is on, but the query fails, and the view then says false instead of failing as a
  // whole.
  EXPECT_FALSE(build_view().login_item);
  fake::state().autostart_query_fails = false;
  EXPECT_TRUE(build_view().login_item);
}

TEST_F(CommandsTest, EmitWithoutPopoverDoesNothing) {
  fake::state().windows.clear();
  emit_state();
  EXPECT_TRUE(fake::state().events.empty());
}

TEST(WakeSignal, HoldsAtMostOnePendingWakeUp) {
  WakeSignal wake;
  EXPECT_FALSE(wake.wait_for(std::chrono::milliseconds(0)));
  wake.raise();
  wake.raise();
  // Two raises leave one wake-up: the first wait takes it and the second finds nothing.
  EXPECT_TRUE(wake.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(wake.wait_for(std::chrono::milliseconds(0)));

  // Raised while someone waits: the waiter wakes long before its timeout.
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wake.raise();
  });
  // It does not matter which thread is first: a raise made before the wait begins stays pending
  // and ends the wait at once.
  EXPECT_TRUE(wake.wait_for(std::chrono::hours(1)));
  // The thread uses `wake` by reference, so it has to end before the signal goes out of scope.
  raiser.join();
}

}  // namespace
}  // namespace zelto
