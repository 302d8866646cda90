// The status derivation on every JSON value that arbitrary bytes parse to: it never crashes,
// and every status it gives is well formed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "status/status.h"

namespace {

using nlohmann::json;

// Prints the serialized status before aborting, because libFuzzer keeps the input of an aborted
// run but knows nothing of the value derived from it.
void check(bool ok, const char* what, const zelto::Status& s) {
  if (ok) return;
  std::fprintf(stderr, "malformed status: %s\n  %s\n", what, zelto::status_text(s).c_str());
  std::abort();
}

// A missing text fails too. Accepts "0 W", "480 W" and "1.2 kW"; rejects "1.0 kW", "01 W" and "-5
// W", since a decimal digit must be 1 to 9 and a number has neither sign nor leading zero.
bool is_power_text(const std::optional<std::string>& text) {
  static const std::regex form("(0|[1-9][0-9]*)(\\.[1-9])? k?W");
  return text && std::regex_match(*text, form);
}

// Accepts "45 min", "4 h" and "4 h 15 min"; rejects "0 min", "60 min" and "4 h 0 min", so a zero
// part is left out and minutes carry into hours.
bool is_duration(std::string_view text) {
  static const std::regex form("[1-9][0-9]* h( ([1-9]|[1-5][0-9]) min)?|([1-9]|[1-5][0-9]) min");
  return std::regex_match(text.begin(), text.end(), form);
}

void check_status(const zelto::Status& s) {
  check(s.grid_noun == "Grid" || s.grid_noun == "Generator", "grid noun", s);
  const bool reading = s.state == "live" || s.state == "stale";
  check(reading || s.state == "no-inverter" || s.state == "offline", "state", s);

  if (!reading) {
    check(!s.percent && !s.direction && !s.battery_watts && !s.runway && !s.grid_on &&
              !s.grid_since && !s.solar && !s.load && !s.read_at,
          "a status without a reading carries reading fields", s);
    check(s.title.empty(), "title without a reading", s);
    check(s.tooltip == (s.state == "offline" ? "Zelto: the inverter is not answering" : "Zelto"),
          "tooltip without a reading", s);
  } else {
    check(s.percent && s.direction && s.grid_on && s.solar && s.load,
          "a reading lacks a field that is always there", s);
    const std::string& d = *s.direction;
    check(d == "charging" || d == "discharging" || d == "idle", "direction", s);
    check(s.battery_watts.has_value() == (d != "idle"), "battery watts against direction", s);
    if (s.battery_watts) check(is_power_text(s.battery_watts), "battery watts text", s);
    check(is_power_text(s.solar) && is_power_text(s.load), "solar or load text", s);
    if (s.runway) {
      check(d != "idle", "runway while idle", s);
      const std::string& r = *s.runway;
      const bool empties = r.starts_with("About ") && r.ends_with(" left");
      const bool fills = r.starts_with("Full in about ");
      // Must come before the substr calls below, which rely on one of the two forms being there.
      check(d == "discharging" ? empties : fills, "runway against direction", s);
      // "About " is 6 characters and " left" 5, hence 11; "Full in about " is 14. "About 4 h 15
      // min left" has 21, so 10 remain: "4 h 15 min".
      const std::string_view duration =
          empties ? std::string_view(r).substr(6, r.size() - 11) : std::string_view(r).substr(14);
      check(is_duration(duration), "runway duration", s);
    }
    const std::string percent = std::to_string(*s.percent);
    check(s.title == percent + "%", "title", s);
    // Rebuilt from the other fields, so that the tooltip cannot disagree with them, as in "Zelto:
    // battery 76% · Grid off · About 4 h 15 min left".
    std::string tooltip =
        "Zelto: battery " + percent + "% \u00B7 " + s.grid_noun + (*s.grid_on ? " on" : " off");
    if (s.runway) tooltip += " \u00B7 " + *s.runway;
    check(s.tooltip == tooltip, "tooltip", s);
  }

  // What the page and the tray receive: one object with the fourteen keys, valid UTF-8.
  const json back = json::parse(zelto::status_text(s), nullptr, /*allow_exceptions=*/false);
  // is_object() goes first: value() throws on anything but an object, such as the discarded result
  // of a failed parse.
  check(back.is_object() && back.size() == 14 && back.value("state", "") == s.state,
        "serialized status", s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const json document = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  check_status(zelto::derive_status(document));
  return 0;
}
