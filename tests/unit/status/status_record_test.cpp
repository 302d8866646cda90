/*
 * Checks the status record as the JSON text the page receives: key names, their order, number
 * types, and null for a reading that is not there. A full record and an empty placeholder are the
 * two ends the tests start from, either as they are, with single fields changed, or passed through
 * unreachable_status. Whole strings are compared where order matters, so a renamed or moved key
 * fails.
 */
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "print.h"
#include "status/status.h"

namespace zelto {
namespace {

// Sets every field, each to something other than the placeholder has. A grid_on of false has to
// come out as false, not as the null of an unknown state.
Status live_status() {
  Status s;
  s.state = "live";
  s.percent = 76;
  s.direction = "discharging";
  s.battery_watts = "480 W";
  s.runway = "About 4 h 15 min left";
  s.grid_on = false;
  s.grid_noun = "Generator";
  s.grid_since = "2024-05-01T10:00:00Z";
  s.solar = "420 W";
  s.load = "900 W";
  s.alerts = 3;
  s.read_at = "2024-05-01T10:05:00Z";
  s.title = "76%";
  s.tooltip = "Zelto: battery 76% \u00B7 Generator off \u00B7 About 4 h 15 min left";
  return s;
}

// Only the readings are null here; the noun, the alert count and the title have plain values:
// "Grid", 0 and an empty string.
TEST(StatusRecord, PlaceholderSerializesWithNullReadings) {
  EXPECT_EQ(status_text(placeholder_status("loading", "Zelto")),
            R"({"state":"loading","percent":null,"direction":null,"batteryWatts":null,)"
            R"("runway":null,"gridOn":null,"gridNoun":"Grid","gridSince":null,"solar":null,)"
            R"("load":null,"alerts":0,"readAt":null,"title":"","tooltip":"Zelto"})");
}

TEST(StatusRecord, FullStatusSerializesEveryFieldInOrder) {
  EXPECT_EQ(status_text(live_status()),
            R"({"state":"live","percent":76,"direction":"discharging","batteryWatts":"480 W",)"
            R"("runway":"About 4 h 15 min left","gridOn":false,"gridNoun":"Generator",)"
            R"("gridSince":"2024-05-01T10:00:00Z","solar":"420 W","load":"900 W","alerts":3,)"
            R"("readAt":"2024-05-01T10:05:00Z","title":"76%",)"
            "\"tooltip\":\"Zelto: battery 76% \xC2\xB7 Generator off \xC2\xB7 About 4 h 15 min "
            "left\"}");
}

TEST(StatusRecord, IntegersStayIntegers) {
  Status s = live_status();
  // Zero is a reading and must not turn into null.
  s.percent = 0;
  s.grid_on = true;
  const auto j = status_json(s);
  EXPECT_TRUE(j["percent"].is_number_integer());
  EXPECT_EQ(j["percent"], 0);
  EXPECT_TRUE(j["alerts"].is_number_unsigned());
  EXPECT_EQ(j["gridOn"], true);

  // Written as a subtraction because 9223372036854775808 without its sign does not fit a long
  // long. Both limits would lose digits if they passed through a double on the way to the text.
  s.percent = -9223372036854775807LL - 1;
  s.alerts = 18446744073709551615ULL;
  const std::string text = status_text(s);
  EXPECT_NE(text.find(R"("percent":-9223372036854775808,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("alerts":18446744073709551615,)"), std::string::npos) << text;
}

TEST(StatusRecord, InvalidUtf8IsReplacedNotThrown) {
  Status s = placeholder_status("loading", "Zelto");
  // Neither byte can occur in valid UTF-8.
  s.grid_since = std::string("\xFF\xFE");
  std::string text;
  EXPECT_NO_THROW(text = status_text(s));
  // EF BF BD is U+FFFD, the replacement character. Only the first one is looked for, so the number
  // of them stays open.
  EXPECT_NE(text.find("\"gridSince\":\"\xEF\xBF\xBD"), std::string::npos) << text;
}

TEST(StatusRecord, UnreachableKeepsReadings) {
  // Only the state and the tooltip change; the title keeps the last percentage.
  Status expected = live_status();
  expected.state = "unreachable";
  expected.tooltip = "Zelto: can't reach your home right now";
  EXPECT_EQ(unreachable_status(live_status()), expected);

  Status loading_expected =
      placeholder_status("unreachable", "Zelto: can't reach your home right now");
  EXPECT_EQ(unreachable_status(placeholder_status("loading", "Zelto")), loading_expected);
  EXPECT_FALSE(unreachable_status(placeholder_status("loading", "Zelto")).percent.has_value());
}

// Each value maps to its own word, the one the page reads in `key`, and comes back from it.
template <class W, class Field>
void expect_words(std::initializer_list<std::pair<W, const char*>> cases, Field Status::*field,
                  const char* key) {
  for (const auto& [value, word] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(value.word(), word);
    EXPECT_EQ(W::parse(word), value);
    Status s;
    s.*field = value;
    EXPECT_EQ(status_json(s)[key], word);
  }
}

TEST(StatusRecord, StatesAndDirectionsMapToTheirWordsAndBack) {
  expect_words<State>({{State::loading, "loading"},
                       {State::signed_out, "signed-out"},
                       {State::unreachable, "unreachable"},
                       {State::no_inverter, "no-inverter"},
                       {State::offline, "offline"},
                       {State::live, "live"},
                       {State::stale, "stale"},
                       {State::sample, "sample"}},
                      &Status::state, "state");
  expect_words<Direction>({{Direction::charging, "charging"},
                           {Direction::discharging, "discharging"},
                           {Direction::idle, "idle"}},
                          &Status::direction, "direction");
  // Near misses: nothing, a capital letter, an underscore for the hyphen, a space at the end.
  // Parsing takes the exact word or gives no value.
  for (const char* word : {"", "Live", "signed_out", "charging "}) {
    EXPECT_FALSE(State::parse(word)) << word;
  }
  EXPECT_FALSE(Direction::parse("live"));
}

}  // namespace
}  // namespace zelto
