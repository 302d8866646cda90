// Power-change notifications of the real program, as a notification daemon on the session bus
// sees them. The stand-in service answers the overview with documents that each test changes
// between polls; its request log says when a poll happened.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/devservice.h"
#include "support/notification_daemon.h"
#include "support/program.h"

namespace zelto::notify_test {

using zelto::testing::Notification;
using zelto::testing::NotificationDaemon;

// Printed in full when a comparison fails.
void PrintTo(const Notification& n, std::ostream* os) {
  *os << "{app \"" << n.app_name << "\", replaces " << n.replaces_id << ", icon \"" << n.app_icon
      << "\", \"" << n.summary << "\" / \"" << n.body << "\", " << n.actions.size()
      << " actions, timeout " << n.expire_timeout << ", hints {";
  for (const auto& [name, value] : n.hints) *os << ' ' << name << '=' << value;
  *os << " }}";
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using testing::eventually;
using testing::Launch;
using testing::Profile;
using testing::Program;

// The tests look at what the program makes of each answer, not at how often it asks: its own
// schedule with polls every half second while the popover shows, every two seconds otherwise.
Launch launch(const std::string& service_url) {
  return {.executable = testing::short_schedule_program_path(),
          .env = {{"ZELTO_URL", service_url}, {"ZELTO_TEST_SCHEDULE", "2000,500,5000"}}};
}

// An overview document for a home with a connected inverter.
struct Home {
  const char* grid_name = "grid";
  bool online = true;  // false: the inverter's reading is stale
  bool grid_on = true;
  double soc = 80;
  double charge = 0, discharge = 0;             // watts into and out of the battery
  std::optional<double> runway = std::nullopt;  // minutes until empty or full
};

json document(const Home& home) {
  json derived = {{"battery", {{"soc", home.soc}}},
                  {home.grid_on ? "gridOnSince" : "gridOffSince", "2025-06-01T14:02:00Z"}};
  if (home.runway) derived["runway"] = {{"minutes", *home.runway}};
  return {
      {"home", {{"gridName", home.grid_name}}},
      {"alerts", json::array()},
      {"inverter",
       {{"online", home.online},
        {"lastSeenAt", "2025-06-01T15:30:00Z"},
        {"reading",
         {{"at", "2025-06-01T15:30:00Z"},
          {"battery",
           {{"soc", home.soc}, {"chargePower", home.charge}, {"dischargePower", home.discharge}}},
          {"pv", {{"power", 420}}},
          {"load", {{"power", 900}}},
          {"grid", {{"online", home.grid_on}}}}},
        {"derived", derived}}}};
}

json answer(const json& doc) {
  return {{"document", doc}, {"require_session", false}};
}
json answer(const Home& home) {
  return answer(document(home));
}

// Like the built-in sample: discharging 480 W at 76% with 255 minutes left, grid off.
const Home kGridOff{.grid_on = false, .soc = 76, .discharge = 480, .runway = 255};
// Charging from the grid at 80%.
const Home kGridOn{.grid_on = true, .soc = 80, .charge = 1200, .runway = 40};

struct Notice {
  std::string summary, body;
};

// One change of the service's answer, held for `polls` polls of the program.
struct Step {
  std::string what;
  json scenario;
  std::optional<Notice> notice = std::nullopt;  // what the first of those polls raises
  int polls = 1;
};

class PowerNotices : public ::testing::Test {
 protected:
  explicit PowerNotices(NotificationDaemon::Answers answers = NotificationDaemon::Answers::yes)
      : daemon_(answers) {}

  void SetUp() override {
    ASSERT_TRUE(daemon_.owns_the_name()) << "another notification daemon is on the bus";
    auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(started.value());
    ASSERT_FALSE(profile_.root.empty());
  }

  // Starts the program with `settings` as its settings.json (none when empty), then plays the
  // steps in order, the first already answered by the program's first poll.
  void play(const std::string& settings, const std::vector<Step>& steps) {
    if (!settings.empty()) profile_.write_settings(settings);
    std::vector<Notice> expected;
    std::optional<Program> program;
    for (std::size_t i = 0; i <= steps.size(); ++i) {
      const Step* step = i < steps.size() ? &steps[i] : nullptr;
      // The last step gets one more poll, which shows that its own polls are over.
      const json scenario = step ? step->scenario : steps.back().scenario;
      ASSERT_EQ(service_.set_scenario(scenario), std::nullopt) << scenario.dump();
      // A poll counted now may have come before the change; the ones after it come after.
      const std::size_t before = overview_requests();
      if (!program) program.emplace(profile_, launch(service_.http_url));
      const int polls = step ? step->polls : 1;
      ASSERT_TRUE(
          eventually([&] { return overview_requests() >= before + polls || !program->running(); },
                     polls * 45s))
          << (step ? step->what : "one more poll") << ": the program stopped polling";
      ASSERT_TRUE(program->running());
      // Every poll of the step before has been handled; this step's own first notice may already
      // have come too.
      if (i > 0) {
        expect_shown(expected, step ? step->notice : std::nullopt, steps[i - 1].what,
                     step ? step->what : "one more poll");
      }
      if (step && step->notice) expected.push_back(*step->notice);
    }
    const auto shown = daemon_.shown();
    EXPECT_EQ(shown.size(), expected.size()) << "in all";
    for (const auto& n : shown) expect_plain(n);
  }

  // When each overview request arrived, in milliseconds of the service's clock.
  std::vector<std::int64_t> poll_times() const {
    std::vector<std::int64_t> times;
    for (const auto& r : service_.requests()) {
      if (r.value("path", "") == testing::kOverviewPath) times.push_back(r.value("ms", 0));
    }
    return times;
  }

  std::size_t overview_requests() const { return poll_times().size(); }

  // Sets the service's answer and waits until the program has polled `polls` more times.
  void answer_next(const json& scenario, std::size_t polls, Program& program) {
    ASSERT_EQ(service_.set_scenario(scenario), std::nullopt) << scenario.dump();
    const std::size_t before = overview_requests();
    ASSERT_TRUE(eventually(
        [&] { return overview_requests() >= before + polls || !program.running(); }, polls * 45s))
        << "the program stopped polling";
    ASSERT_TRUE(program.running());
  }

  NotificationDaemon daemon_;
  testing::DevService service_;
  Profile profile_;

 protected:
  // What has been shown is `expected`, possibly followed by `early`, the next step's notice: the
  // check runs as the next step's first poll arrives, whose answer may already have been handled.
  void expect_shown(const std::vector<Notice>& expected, const std::optional<Notice>& early,
                    const std::string& step, const std::string& next) {
    // A notice is sent just after its poll: give one that is due a moment to arrive.
    eventually([&] { return daemon_.shown().size() >= expected.size(); }, 5s);
    const auto shown = daemon_.shown();
    std::vector<Notice> allowed = expected;
    if (early) allowed.push_back(*early);
    const std::string where =
        "by the end of \"" + step + "\" (or the first poll of \"" + next + "\")";
    EXPECT_TRUE(shown.size() == expected.size() || (early && shown.size() == expected.size() + 1))
        << where << ": " << shown.size() << " notifications, expected " << expected.size()
        << ::testing::PrintToString(shown);
    for (std::size_t i = 0; i < shown.size() && i < allowed.size(); ++i) {
      EXPECT_EQ(shown[i].summary, allowed[i].summary) << where << ", #" << i;
      EXPECT_EQ(shown[i].body, allowed[i].body) << where << ", #" << i;
    }
  }

  // A title and a body from the program, named by its desktop entry and icon, nothing else.
  static void expect_plain(const Notification& n) {
    SCOPED_TRACE(::testing::PrintToString(n));
    EXPECT_EQ(n.app_name, "Zelto");
    EXPECT_EQ(n.replaces_id, 0u);
    EXPECT_EQ(n.app_icon, "app.zelto.ZeltoDesktop") << "the installed icon's name";
    EXPECT_TRUE(n.actions.empty());
    EXPECT_EQ(n.expire_timeout, -1) << "the daemon's own timeout";
    ASSERT_TRUE(n.hints.contains("desktop-entry"));
    EXPECT_EQ(n.hints.at("desktop-entry"), "'app.zelto.ZeltoDesktop'");
    for (const auto& [name, value] : n.hints) {
      // Which process sent it may be said too; an image, a sound, an urgency or a category would
      // be the program's own.
      EXPECT_TRUE(name == "sender-pid" || name == "desktop-entry") << name << '=' << value;
    }
  }
};

// askedLoginItem stays false in every test: the welcome prompt keeps the popover open, and the
// program polls at its popover's pace while it is.

TEST_F(PowerNotices, GridGoesOffAndComesBack) {
  play("", {
               {"grid on at the first readings", answer(kGridOn), std::nullopt, 3},
               {"grid goes off", answer(kGridOff),
                Notice{"Grid is off", "Running on battery at 76%. About 4 h 15 min left."}},
               {"grid stays off", answer(kGridOff), std::nullopt, 2},
               {"grid comes back", answer(kGridOn), Notice{"Grid is back", "Battery at 80%."}},
           });
}

TEST_F(PowerNotices, GeneratorHome) {
  const Home off{.grid_name = "generator", .grid_on = false, .soc = 55};  // idle: no runway
  const Home on{.grid_name = "generator", .grid_on = true, .soc = 57, .charge = 900};
  play("", {
               {"generator off at the first readings", answer(off), std::nullopt, 2},
               {"generator comes back", answer(on), Notice{"Generator is back", "Battery at 57%."}},
               {"generator goes off", answer(off),
                Notice{"Generator is off", "Running on battery at 55%."}},
           });
}

TEST_F(PowerNotices, NothingWhenTheChangeIsNotBetweenTwoLiveReadings) {
  Home stale = kGridOff;
  stale.online = false;
  const json offline = {{"home", {{"gridName", "grid"}}},
                        {"inverter", {{"online", true}, {"reading", nullptr}}}};
  play("", {
               {"grid on", answer(kGridOn), std::nullopt, 2},
               {"stale reading with the grid off", answer(stale)},
               {"live again with the grid on", answer(kGridOn)},
               // Read whole, it would say the grid went off.
               {"grid off in a body far over the size limit",
                {{"document", document(kGridOff)},
                 {"huge_mb", 8},
                 {"chunked", true},
                 {"require_session", false}}},
               {"service answers 500", {{"status", 500}, {"require_session", false}}},
               {"live again with the grid off", answer(kGridOff)},
               {"inverter offline", answer(offline)},
               {"live again with the grid on", answer(kGridOn)},
               // Notices did reach the daemon in this run.
               {"grid goes off", answer(kGridOff),
                Notice{"Grid is off", "Running on battery at 76%. About 4 h 15 min left."}},
           });
}

TEST_F(PowerNotices, NothingWhenSwitchedOff) {
  play(R"({"notifyPower": false})", {
                                        {"grid on", answer(kGridOn), std::nullopt, 2},
                                        {"grid goes off", answer(kGridOff)},
                                        {"grid comes back", answer(kGridOn)},
                                    });
}

// A daemon that takes every call and never answers.
class HangingDaemon : public PowerNotices {
 protected:
  HangingDaemon() : PowerNotices(NotificationDaemon::Answers::never) {}
};

TEST_F(HangingDaemon, HoldsUpNeitherThePollerNorTheWindows) {
  // The welcome prompt keeps the popover open: polls at the popover's pace.
  Program program(profile_, launch(service_.http_url));
  answer_next(answer(kGridOn), 2, program);
  answer_next(answer(kGridOff), 1, program);
  ASSERT_TRUE(eventually([&] { return !daemon_.shown().empty(); }, 15s)) << "no notice was sent";
  const std::size_t noticed = overview_requests();  // the poll whose answer raised it

  // The grid comes back while the daemon sits on the first call, and goes off again.
  answer_next(answer(kGridOn), 1, program);
  answer_next(answer(kGridOff), 1, program);
  // The poll that found the grid back has been handled, and its notice waits for the first call.
  // Unless the polls were so slow that the bus's 25 seconds for that call have passed already.
  auto times = poll_times();
  ASSERT_GE(times.size(), noticed + 2);
  const bool within_the_call = times[noticed + 1] - times[noticed - 1] < 24'000;
  if (within_the_call) {
    EXPECT_EQ(daemon_.shown().size(), 1u) << ::testing::PrintToString(daemon_.shown());
  }
  answer_next(answer(kGridOff), 1, program);
  times = poll_times();
  ASSERT_GE(times.size(), noticed + 3);
  // A call that blocked until the bus gave up on it would push two of these polls 25 seconds
  // apart. (Polls come fast: `noticed` may have counted one or two more than the one that raised
  // the notice, so every poll since is looked at.)
  for (std::size_t i = noticed; i < times.size(); ++i) {
    EXPECT_LT(times[i] - times[i - 1], 20'000) << "poll " << i << " came late";
  }

  // Once the first call times out, the latest waiting notice goes out, and only that one.
  ASSERT_TRUE(eventually([&] { return daemon_.shown().size() >= 2; }, 40s));
  std::this_thread::sleep_for(1s);
  const auto shown = daemon_.shown();
  EXPECT_EQ(shown[0].summary, "Grid is off");
  if (within_the_call) {
    EXPECT_EQ(shown.size(), 2u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[1].summary, "Grid is off") << "the grid went off again since";
  }
  for (const auto& n : shown) expect_plain(n);

  // With a call still unanswered, a second start hands over and the running copy opens the
  // dashboard window, whose page the service then serves.
  auto dashboard_loads = [&] { return service_.requests_for("/dashboard"); };
  const std::size_t before = dashboard_loads();
  Program second(profile_, launch(service_.http_url));
  EXPECT_TRUE(eventually([&] { return dashboard_loads() > before; }, 20s))
      << "the dashboard window did not open";
  EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace zelto::notify_test
