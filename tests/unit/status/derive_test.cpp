/*
 * Feeds documents to derive_status and compares whole Status values, so a field that changes
 * unasked fails a case as well as the field under test. Expected values come from two baselines,
 * no_reading and empty_reading, or are spelled out in the row. A sweep then overwrites one place
 * at a time in the sample_overview document and hands each result to expect_complete, which checks
 * how the fields must agree instead of exact values. The last tests pin the sample document
 * itself, because the sweep and several expected texts rest on its numbers.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "print.h"
#include "status/status.h"

namespace zelto {
namespace {

using nlohmann::json;

// The ends of the percent range. A soc that does not fit in an int64 is expected to stop here:
// 1e308 gives kMax, and nothing wraps to the other sign.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Builds on placeholder_status, which leaves the reading fields empty, and then sets the two
// fields that a document still supplies without a reading. The defaults match a document with
// neither home nor alerts.
Status no_reading(const char* state, const char* tooltip, const char* noun = "Grid",
                  std::uint64_t alerts = 0) {
  Status s = placeholder_status(state, tooltip);
  s.grid_noun = noun;
  s.alerts = alerts;
  return s;
}

// Expected when an inverter is present but has no reading. A missing or null inverter gives the
// plain "Zelto" tooltip with state no-inverter instead.
const char* const kOffline = "Zelto: the inverter is not answering";

// The status of a reading with no members at all; the cases below change only what they test.
Status empty_reading() {
  // Fields not named here keep the defaults of Status, so a case also expects no battery power, no
  // runway, no since-time and no read time. Designated initializers must follow the declaration
  // order of the struct, so reordering the fields of Status stops this from compiling.
  return {.state = "live",
          .percent = 0,
          .direction = "idle",
          .grid_on = false,
          .solar = "0 W",
          .load = "0 W",
          .title = "0%",
          .tooltip = "Zelto: battery 0% · Grid off"};
}

// Covers each rule with a minimal document, so one member decides the outcome. The grid name is
// matched exactly: "generator" gives the noun Generator, while "Generator" falls back to Grid.
// Alerts are the number of elements in an array, whatever they hold, so [1,{}] counts 2, but an
// object with two members counts 0.
TEST(DeriveStatus, Documents) {
  // Direction comes from charge minus discharge. With 200 and 1500 the net is -1300 W, past the 10
  // W band, so the battery is discharging and shows "1.5 kW" for its 1500 W. A net of exactly 10
  // stays idle, while 10.5 is charging and shows "11 W".
  const struct {
    // For the percent, a derived soc of 76.5 beats the reading's 10 and rounds to 77. A derived
    // soc of the wrong type, such as "80", is passed over, and the reading's 64.4 gives 64. Halves
    // move away from zero on the negative side too, so -2.5 becomes -3.
    const char* document;
    // For the runway, minutes are rounded before they are split into hours: 59.5 becomes 60 and
    // reads "1 h", and 0 reads "1 min". A charge of 5 W lies inside the dead band, so its 90
    // minutes are dropped along with the direction, and the whole status equals empty_reading.
    Status expected;
  } cases[] = {
      // Without an inverter or without a reading only the noun and the alert count are read.
      {R"({})", no_reading("no-inverter", "Zelto")},
      {R"({"inverter":null,"alerts":[1,{}],"home":{"gridName":"generator"}})",
       no_reading("no-inverter", "Zelto", "Generator", 2)},
      {R"({"inverter":{},"alerts":[]})", no_reading("offline", kOffline)},
      {R"({"inverter":{"reading":null,"online":true},"home":{"gridName":"generator"},"alerts":[0]})",
       no_reading("offline", kOffline, "Generator", 1)},
      {R"({"inverter":7})", no_reading("offline", kOffline)},
      {R"({"inverter":[{"reading":{}}]})", no_reading("offline", kOffline)},
      {R"({"alerts":{"0":1,"1":2}})", no_reading("no-inverter", "Zelto")},

      // A reading of no members, or one that is not an object, reads as all defaults.
      {R"({"inverter":{"reading":{}}})", empty_reading()},
      {R"({"inverter":{"reading":"x"}})", empty_reading()},
      {R"({"inverter":{"reading":{}},"home":{"gridName":"Generator"}})", empty_reading()},

      // Direction, with the 10 W dead band inclusive on both sides.
      {R"({"inverter":{"reading":{"battery":{"chargePower":10,"dischargePower":0}}}})",
       empty_reading()},
      {R"({"inverter":{"reading":{"battery":{"chargePower":0,"dischargePower":10}}}})",
       empty_reading()},
      {R"({"inverter":{"reading":{"battery":{"chargePower":10.5}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "charging",
        .battery_watts = "11 W",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},
      // The discharge power is shown, not the net.
      {R"({"inverter":{"reading":{"battery":{"chargePower":200,"dischargePower":1500}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "discharging",
        .battery_watts = "1.5 kW",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},

      // Percent: derived soc first, rounded half away from zero, never clamped.
      {R"({"inverter":{"reading":{"battery":{"soc":10}},"derived":{"battery":{"soc":76.5}}}})",
       {.state = "live",
        .percent = 77,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "77%",
        .tooltip = "Zelto: battery 77% · Grid off"}},
      {R"({"inverter":{"reading":{},"derived":{"battery":{"soc":150}}}})",
       {.state = "live",
        .percent = 150,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "150%",
        .tooltip = "Zelto: battery 150% · Grid off"}},
      {R"({"inverter":{"reading":{"battery":{"soc":64.4}},"derived":{"battery":{"soc":"80"}}}})",
       {.state = "live",
        .percent = 64,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "64%",
        .tooltip = "Zelto: battery 64% · Grid off"}},
      {R"({"inverter":{"reading":{"battery":{"soc":-2.5}}}})",
       {.state = "live",
        .percent = -3,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "-3%",
        .tooltip = "Zelto: battery -3% · Grid off"}},
      {R"({"inverter":{"reading":{"battery":{"soc":1e308}}}})",
       {.state = "live",
        .percent = kMax,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "9223372036854775807%",
        .tooltip = "Zelto: battery 9223372036854775807% · Grid off"}},
      // As a double this is exactly 2^63, one past the largest int64.
      {R"({"inverter":{"reading":{"battery":{"soc":9223372036854775807}}}})",
       {.state = "live",
        .percent = kMax,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "9223372036854775807%",
        .tooltip = "Zelto: battery 9223372036854775807% · Grid off"}},
      {R"({"inverter":{"reading":{"battery":{"soc":18446744073709551615}}}})",
       {.state = "live",
        .percent = kMax,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "9223372036854775807%",
        .tooltip = "Zelto: battery 9223372036854775807% · Grid off"}},
      {R"({"inverter":{"reading":{"battery":{"soc":-9223372036854775808}}}})",
       {.state = "live",
        .percent = kMin,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "-9223372036854775808%",
        .tooltip = "Zelto: battery -9223372036854775808% · Grid off"}},

      // Runway: only while charging or discharging, only for minutes of zero or more.
      {R"({"inverter":{"reading":{"battery":{"dischargePower":500}},"derived":{"runway":{"minutes":-5}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "discharging",
        .battery_watts = "500 W",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},
      {R"({"inverter":{"reading":{"battery":{"dischargePower":500}},"derived":{"runway":{"minutes":0}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "discharging",
        .battery_watts = "500 W",
        .runway = "About 1 min left",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off · About 1 min left"}},
      {R"({"inverter":{"reading":{"battery":{"dischargePower":500}},"derived":{"runway":{"minutes":-0}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "discharging",
        .battery_watts = "500 W",
        .runway = "About 1 min left",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off · About 1 min left"}},
      {R"({"inverter":{"reading":{"battery":{"dischargePower":500}},"derived":{"runway":{"minutes":59.5}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "discharging",
        .battery_watts = "500 W",
        .runway = "About 1 h left",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off · About 1 h left"}},
      {R"({"inverter":{"reading":{"battery":{"dischargePower":500}},"derived":{"runway":{"minutes":1e308}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "discharging",
        .battery_watts = "500 W",
        .runway = "About 153722867280912930 h 7 min left",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off · About 153722867280912930 h 7 min left"}},
      {R"({"inverter":{"reading":{"battery":{"chargePower":2000}},"derived":{"runway":{"minutes":90}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "charging",
        .battery_watts = "2 kW",
        .runway = "Full in about 1 h 30 min",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off · Full in about 1 h 30 min"}},
      {R"({"inverter":{"reading":{"battery":{"chargePower":5}},"derived":{"runway":{"minutes":90}}}})",
       empty_reading()},
      {R"({"inverter":{"reading":{"battery":{"chargePower":50}},"derived":{"runway":{"minutes":"90"}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "charging",
        .battery_watts = "50 W",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},

      // State: only a boolean false makes a reading stale; the tooltip is the same.
      {R"({"inverter":{"online":false,"reading":{}}})",
       {.state = "stale",
        .percent = 0,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},
      {R"({"inverter":{"online":"false","reading":{}}})", empty_reading()},
      {R"({"inverter":{"online":0,"reading":{}}})", empty_reading()},

      // Grid: only a boolean true is on, and the since-time follows it.
      {R"({"home":{"gridName":"generator"},"inverter":{"reading":{"grid":{"online":true},"battery":{"soc":100}},
           "derived":{"gridOnSince":"on-time","gridOffSince":"off-time"}}})",
       {.state = "live",
        .percent = 100,
        .direction = "idle",
        .grid_on = true,
        .grid_noun = "Generator",
        .grid_since = "on-time",
        .solar = "0 W",
        .load = "0 W",
        .title = "100%",
        .tooltip = "Zelto: battery 100% · Generator on"}},
      {R"({"inverter":{"reading":{"grid":{}},"derived":{"gridOnSince":"on-time","gridOffSince":"off-time"}}})",
       {.state = "live",
        .percent = 0,
        .direction = "idle",
        .grid_on = false,
        .grid_since = "off-time",
        .solar = "0 W",
        .load = "0 W",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},
      {R"({"inverter":{"reading":{"grid":{"online":"true"}},"derived":{"gridOnSince":"on-time","gridOffSince":5}}})",
       empty_reading()},

      // Solar and load are shown as power texts.
      {R"({"inverter":{"reading":{"pv":{"power":1234},"load":{"power":-15600}}}})",
       {.state = "live",
        .percent = 0,
        .direction = "idle",
        .grid_on = false,
        .solar = "1.2 kW",
        .load = "16 kW",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},

      // Read time: the reading's own, else when the inverter was last seen.
      {R"({"inverter":{"reading":{"at":"reading-time"},"lastSeenAt":"seen-time"}})",
       {.state = "live",
        .percent = 0,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .read_at = "reading-time",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},
      {R"({"inverter":{"reading":{"at":12},"lastSeenAt":"seen-time"}})",
       {.state = "live",
        .percent = 0,
        .direction = "idle",
        .grid_on = false,
        .solar = "0 W",
        .load = "0 W",
        .read_at = "seen-time",
        .title = "0%",
        .tooltip = "Zelto: battery 0% · Grid off"}},
      {R"({"inverter":{"reading":{},"lastSeenAt":null}})", empty_reading()},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every row that fails.
  for (const auto& c : cases) {
    // A malformed document would make json::parse throw and end the whole test, so each row must
    // be valid JSON even when its members have the wrong types. The document is printed because
    // the rows have no names.
    EXPECT_EQ(derive_status(json::parse(c.document)), c.expected) << c.document;
  }
}

// Follows a document without an inverter through to the text the page gets. Reading fields must
// appear as null, neither left out nor shown as 0, while the noun and the alert count still carry
// the document's values.
TEST(DeriveStatus, NoInverterSerializesReadingsAsNull) {
  const Status s = derive_status(
      json::parse(R"({"inverter":null,"alerts":[1,2],"home":{"gridName":"generator"}})"));
  // Comparing text instead of parsed JSON also pins the order of the keys and the absence of
  // spaces.
  EXPECT_EQ(status_text(s),
            R"({"state":"no-inverter","percent":null,"direction":null,"batteryWatts":null,)"
            R"("runway":null,"gridOn":null,"gridNoun":"Generator","gridSince":null,"solar":null,)"
            R"("load":null,"alerts":2,"readAt":null,"title":"","tooltip":"Zelto"})");
}

// A status the page can render: either no reading at all, or every always-present reading field.
void expect_complete(const Status& s, const std::string& what) {
  // Attaches the document to each failure below, since the checks themselves show only the field
  // that disagreed.
  SCOPED_TRACE(what);
  // Deriving without a throw is not enough; the result must also survive being written as JSON.
  EXPECT_NO_THROW(status_text(s));
  // The noun is one of two fixed words and never text copied from the document, so even a number
  // or an array as gridName must end up as one of them.
  EXPECT_TRUE(s.grid_noun == "Grid" || s.grid_noun == "Generator");
  if (s.state == "no-inverter" || s.state == "offline") {
    // The expected value borrows the state, tooltip, noun and alert count from s itself, so these
    // cannot cause a mismatch. What is left to fail is a reading field or a title that should have
    // been empty, such as a percent in an offline status.
    EXPECT_EQ(s, no_reading(s.state.c_str(), s.tooltip.c_str(), s.grid_noun.c_str(), s.alerts));
    return;
  }
  // A failed ASSERT leaves only this helper, which keeps the dereferences below from running on
  // empty values, and the caller's loop goes on with the next document.
  ASSERT_TRUE(s.state == "live" || s.state == "stale") << s.state;
  // These are tests for presence, not truth: a grid_on that holds false and a percent of 0 both
  // pass.
  ASSERT_TRUE(s.percent && s.direction && s.grid_on && s.solar && s.load);
  // The title has to be built from the percent after rounding and saturation, so a soc of 1e308
  // must show 9223372036854775807% in both.
  EXPECT_EQ(s.title, std::to_string(*s.percent) + "%");
  // Holds in both directions: an idle battery shows no power, and a charging or discharging one
  // must show some.
  EXPECT_EQ(s.battery_watts.has_value(), *s.direction != "idle");
  // Holds in one direction only. A runway rules out idle, but a moving battery may lack one, for
  // example when the minutes are negative or not a number.
  if (s.runway) {
    EXPECT_NE(*s.direction, "idle");
  }
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The rest of the tooltip varies with the noun, the grid state and the runway.
  EXPECT_EQ(s.tooltip.rfind("Zelto: battery " + s.title, 0), 0u) << s.tooltip;
}

// Every value the document reads, and every object on the way to it, replaced by values of
// every wrong type and by extreme numbers.
TEST(DeriveStatus, HostileDocumentsGiveCompleteStatuses) {
  // Parents are listed beside their leaves so that a wrong type turns up at every depth. Replacing
  // "battery" with [] tests the step into it, and replacing "soc" tests only the final read. A
  // member newly read by derive_status needs its path added here to be covered.
  const std::vector<std::vector<std::string>> paths = {
      {"home"},
      {"home", "gridName"},
      {"alerts"},
      {"inverter"},
      {"inverter", "online"},
      {"inverter", "lastSeenAt"},
      {"inverter", "reading"},
      {"inverter", "reading", "at"},
      {"inverter", "reading", "battery"},
      {"inverter", "reading", "battery", "soc"},
      {"inverter", "reading", "battery", "chargePower"},
      {"inverter", "reading", "battery", "dischargePower"},
      {"inverter", "reading", "pv"},
      {"inverter", "reading", "pv", "power"},
      {"inverter", "reading", "load"},
      {"inverter", "reading", "load", "power"},
      {"inverter", "reading", "grid"},
      {"inverter", "reading", "grid", "online"},
      {"inverter", "derived"},
      {"inverter", "derived", "battery"},
      {"inverter", "derived", "battery", "soc"},
      {"inverter", "derived", "runway"},
      {"inverter", "derived", "runway", "minutes"},
      {"inverter", "derived", "gridOnSince"},
      {"inverter", "derived", "gridOffSince"},
  };
  // The numbers reach each way the JSON library stores them: 18446744073709551615 is kept as
  // unsigned, -9223372036854775808 as signed and 1e308 as a double. Parsing them from text gives
  // the same types a real document would.
  std::vector<json> values = json::parse(R"([
      null, true, false, "", "generator", [], [1, 2], {}, {"power": 1},
      0, -0, 0.5, -0.5, 1e308, -1e308, 18446744073709551615, -9223372036854775808
  ])")
                                 .get<std::vector<json>>();
  // Only a hand-built value can hold these.
  values.push_back(std::nan(""));
  // JSON text has no spelling for infinity, so it has to be put in as a double.
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(-std::numeric_limits<double>::infinity());
  // The marker the JSON library uses for a value that could not be parsed. It is neither null nor
  // any ordinary type, so code that tells only those apart still has to cope with it.
  values.push_back(json(json::value_t::discarded));

  for (const auto& path : paths) {
    for (const auto& value : values) {
      // A fresh copy for each pair keeps one replacement from leaking into the next, so a failure
      // points to a single path and value.
      json document = sample_overview();
      // A pointer is used because it can be moved down the tree one key at a time; assigning to a
      // reference would overwrite the document instead.
      json* at = &document;
      // On a mutable object, operator[] inserts a missing member as null. That is how paths the
      // sample lacks, such as lastSeenAt or gridOnSince, come into being before the value is
      // stored.
      for (const auto& key : path) at = &(*at)[key];
      *at = value;
      // The replace handler keeps the message itself from throwing on bad UTF-8. NaN and the
      // infinities are dumped as null, so a null in a failure message may stand for one of them.
      const std::string what = document.dump(-1, ' ', false, json::error_handler_t::replace);
      Status s;
      // A throw ends the test here, because s would not hold the result of this document and the
      // checks after it would mean nothing.
      ASSERT_NO_THROW(s = derive_status(document)) << what;
      expect_complete(s, what);
    }
  }
  // Uses the same values as the whole document. None has an inverter member, so all must give the
  // no-inverter status, and [1, 2] must not be taken for a list of alerts.
  for (const auto& root : values) {
    Status s;
    ASSERT_NO_THROW(s = derive_status(root));
    EXPECT_EQ(s, no_reading("no-inverter", "Zelto"));
  }
}

// Non-finite numbers only come from hand-built values: NaN reads as 0, infinity saturates.
TEST(DeriveStatus, NonFiniteNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  // Replaces one number in the sample and derives the result. The rest stays as in the sample, so
  // the battery still discharges at 480 W unless the path changes that.
  const auto with = [](const std::vector<std::string>& path, double value) {
    json document = sample_overview();
    json* at = &document;
    for (const auto& key : path) at = &(*at)[key];
    *at = value;
    return derive_status(document);
  };
  // The sample has no derived soc, so the reading's own value decides these three percents.
  EXPECT_EQ(with({"inverter", "reading", "battery", "soc"}, std::nan("")).percent, 0);
  EXPECT_EQ(with({"inverter", "reading", "battery", "soc"}, inf).percent, kMax);
  EXPECT_EQ(with({"inverter", "reading", "battery", "soc"}, -inf).percent, kMin);
  // Infinite minutes stop at the largest int64, 9223372036854775807. Divided by 60 that is
  // 153722867280912930 hours with 7 minutes over.
  EXPECT_EQ(with({"inverter", "derived", "runway", "minutes"}, inf).runway,
            "About 153722867280912930 h 7 min left");
  // Here NaN does not read as 0, unlike a NaN soc: zero minutes would give "About 1 min left", but
  // the runway is expected to be absent.
  EXPECT_EQ(with({"inverter", "derived", "runway", "minutes"}, -inf).runway, std::nullopt);
  EXPECT_EQ(with({"inverter", "derived", "runway", "minutes"}, std::nan("")).runway, std::nullopt);
  EXPECT_EQ(with({"inverter", "reading", "pv", "power"}, std::nan("")).solar, "0 W");
  // inf - 480 is still more than 10 W of charge.
  const Status charging = with({"inverter", "reading", "battery", "chargePower"}, inf);
  EXPECT_EQ(charging.direction, "charging");
  // Infinite watts are expected to read like the largest finite double. Going through power_text
  // avoids repeating a text of several hundred digits here.
  EXPECT_EQ(charging.battery_watts, power_text(std::numeric_limits<double>::max()));
}

// Object members compare without regard to order, but an extra or missing one fails. Adding a
// derived soc to the sample, for instance, would make the reading's soc irrelevant and upset the
// percent checks in the sweep's companion test.
TEST(SampleOverview, HasExactlyTheListedMembers) {
  EXPECT_EQ(sample_overview(), json::parse(R"({
      "home": {"gridName": "grid"},
      "alerts": [],
      "inverter": {
        "online": true,
        "reading": {
          "pv": {"power": 420},
          "load": {"power": 900},
          "grid": {"online": false},
          "battery": {"soc": 76, "chargePower": 0, "dischargePower": 480}
        },
        "derived": {"runway": {"minutes": 255}}
      }
  })"));
}

// Runs the whole chain from sample to derived status to sample mark to text. The 255 minutes are 4
// * 60 + 15, hence "4 h 15 min", and the discharge of 480 W gives the direction and the "left"
// wording.
TEST(SampleOverview, DerivesTheSampleStatus) {
  // The last raw string needs its own delimiter j, because the tooltip ends in a parenthesis
  // followed by a quote, which would close a plain raw string early.
  EXPECT_EQ(
      status_text(mark_sample(derive_status(sample_overview()))),
      R"({"state":"sample","percent":76,"direction":"discharging","batteryWatts":"480 W",)"
      R"("runway":"About 4 h 15 min left","gridOn":false,"gridNoun":"Grid","gridSince":null,)"
      R"("solar":"420 W","load":"900 W","alerts":0,"readAt":null,"title":"76%",)"
      R"j("tooltip":"Zelto: battery 76% · Grid off · About 4 h 15 min left (sample data)"})j");
}

// Works by undoing: once the two changed fields are put back, full equality shows that no other
// field was touched, including any added to Status later that its comparison covers.
TEST(SampleOverview, MarkSampleChangesOnlyStateAndTooltip) {
  Status live = derive_status(sample_overview());
  Status marked = mark_sample(live);
  EXPECT_EQ(marked.state, "sample");
  EXPECT_EQ(marked.tooltip, live.tooltip + " (sample data)");
  marked.state = live.state;
  marked.tooltip = live.tooltip;
  EXPECT_EQ(marked, live);
}

}  // namespace
}  // namespace zelto
