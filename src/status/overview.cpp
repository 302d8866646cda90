/*
 * Follows JSON pointers that turn null at the first missing step, and typed readers turn that null
 * into an absent value, so derive_status needs no error path. It settles the noun and the alert
 * count first, since those hold without a reading too, and leaves early when the inverter or its
 * reading is missing. Otherwise it fills the reading fields and builds the title and tooltip last,
 * from those fields. The sample document takes the same path; mark_sample must come after it,
 * because derive_status reports that document as live.
 */
#include "status/status.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

namespace {

using nlohmann::json;

// Lookups that find nothing in a value that is not an object, so every path can be followed
// through any document without checks at each level.
const json* member(const json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// The comma fold runs left to right, so each key is looked up in the result of the one before, and
// a null stays null to the end.
template <typename... Keys>
const json* path(const json* value, Keys... keys) {
  ((value = member(value, keys)), ...);
  return value;
}

std::optional<double> number_at(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::string> string_at(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A missing or non-boolean value matches neither true nor false, so the caller's `expected`
// decides what absence means.
bool is_bool(const json* value, bool expected) {
  return value != nullptr && value->is_boolean() && value->get<bool>() == expected;
}

// Nearest integer with halves away from zero, saturating at the int64 limits.
std::int64_t round_to_int64(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // 2^63 is exact as a double; INT64_MAX is not, so compare against the power of two.
  constexpr double two_63 = 9223372036854775808.0;
  // Casting a double outside the int64 range is undefined, so both ends are caught before the
  // cast.
  if (r >= two_63) return std::numeric_limits<std::int64_t>::max();
  if (r <= -two_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

const char* const kSeparator = " \u00B7 ";

}  // namespace

Status derive_status(const json& document) {
  const json* root = &document;

  const std::string noun =
      string_at(path(root, "home", "gridName")) == "generator" ? "Generator" : "Grid";

  std::uint64_t alerts = 0;
  if (const json* list = member(root, "alerts"); list != nullptr && list->is_array()) {
    alerts = list->size();
  }

  const auto without_reading = [&](State state, std::string_view tooltip) {
    Status s = placeholder_status(state, tooltip);
    s.grid_noun = noun;
    s.alerts = alerts;
    return s;
  };

  const json* inverter = member(root, "inverter");
  if (inverter == nullptr || inverter->is_null())
    return without_reading(State::no_inverter, "Zelto");

  const json* reading = member(inverter, "reading");
  if (reading == nullptr || reading->is_null()) {
    return without_reading(State::offline, "Zelto: the inverter is not answering");
  }
  const json* derived = member(inverter, "derived");

  Status s;
  s.grid_noun = noun;
  s.alerts = alerts;

  // The derived charge wins over the raw one. With neither, the percentage is 0 rather than
  // absent, so *s.percent below has a value.
  std::optional<double> soc = number_at(path(derived, "battery", "soc"));
  if (!soc) soc = number_at(path(reading, "battery", "soc"));
  s.percent = soc ? round_to_int64(*soc) : 0;

  const double charge = number_at(path(reading, "battery", "chargePower")).value_or(0);
  const double discharge = number_at(path(reading, "battery", "dischargePower")).value_or(0);
  const double net = charge - discharge;
  // Exactly 10 W of net flow either way still counts as idle. The text shows the gross power of
  // the winning side, not the net: charge 500 and discharge 100 gives "500 W".
  if (net > 10) {
    s.direction = Direction::charging;
    s.battery_watts = power_text(charge);
  } else if (net < -10) {
    s.direction = Direction::discharging;
    s.battery_watts = power_text(discharge);
  } else {
    s.direction = Direction::idle;
  }

  // Only an explicit true counts as on; a missing value reads as off.
  s.grid_on = is_bool(path(reading, "grid", "online"), true);
  const char* since_key = *s.grid_on ? "gridOnSince" : "gridOffSince";

  // NaN fails the comparison and so leaves the runway out; -0 passes as zero.
  if (const auto minutes = number_at(path(derived, "runway", "minutes"));
      minutes && *minutes >= 0) {
    // For 255 minutes while discharging this gives "About 4 h 15 min left". An idle battery gets
    // no runway.
    const std::string duration = duration_text(round_to_int64(*minutes));
    if (s.direction == Direction::discharging) s.runway = "About " + duration + " left";
    if (s.direction == Direction::charging) s.runway = "Full in about " + duration;
  }

  // Only an explicit false makes the reading stale; without the field it counts as live.
  s.state = is_bool(member(inverter, "online"), false) ? State::stale : State::live;
  s.grid_since = string_at(member(derived, since_key));
  s.solar = power_text(number_at(path(reading, "pv", "power")).value_or(0));
  s.load = power_text(number_at(path(reading, "load", "power")).value_or(0));

  s.read_at = string_at(member(reading, "at"));
  if (!s.read_at) s.read_at = string_at(member(inverter, "lastSeenAt"));

  const std::string percent = std::to_string(*s.percent);
  s.title = percent + "%";
  // The sample document gives "Zelto: battery 76% · Grid off · About 4 h 15 min left".
  s.tooltip = "Zelto: battery " + percent + "%" + kSeparator + noun + (*s.grid_on ? " on" : " off");
  if (s.runway) s.tooltip += kSeparator + *s.runway;
  return s;
}

json sample_overview() {
  return {
      {"home", {{"gridName", "grid"}}},
      {"alerts", json::array()},
      {"inverter",
       {
           {"online", true},
           {"reading",
            {
                {"pv", {{"power", 420}}},
                {"load", {{"power", 900}}},
                {"grid", {{"online", false}}},
                {"battery", {{"soc", 76}, {"chargePower", 0}, {"dischargePower", 480}}},
            }},
           {"derived", {{"runway", {{"minutes", 255}}}}},
       }},
  };
}

Status mark_sample(Status s) {
  s.state = State::sample;
  s.tooltip += " (sample data)";
  return s;
}

}  // namespace zelto
