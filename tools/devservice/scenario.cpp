#include "scenario.h"

#include "gobject/handle.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>

namespace zelto::devservice {
namespace {

// Strict, so that a typo in a test's base64 fails loudly instead of sending other bytes.
std::optional<std::string> decode_base64(const std::string& text) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    if (alphabet.find(text[i]) == std::string_view::npos) return std::nullopt;
  }
  gsize length = 0;
  const gobject::Handle<guchar> bytes(g_base64_decode(text.c_str(), &length));
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// A sine between -1 and 1 that repeats every `period` seconds; `phase` is in radians. wave(150,
// 600) is a quarter of the way round and gives 1.
double wave(double t, double period, double phase = 0) {
  return std::sin(2 * std::numbers::pi * t / period + phase);
}

double tenths(double v) {
  return std::round(v * 10) / 10;
}

// A full battery in watt-hours, which makes one percent 100 Wh.
constexpr double kCapacityWh = 10000;

// Minutes until full when charging, or until empty when not, at a steady `watts`. Charging from
// 64% at 1200 W leaves 3600 Wh to fill, which takes 180 minutes. Counting less than 1 W as 1 W
// avoids a division by zero.
double runway_minutes(double soc, bool charging, double watts) {
  const double wh = (charging ? 100 - soc : soc) / 100 * kCapacityWh;
  return std::round(wh / std::max(watts, 1.0) * 60);
}

}  // namespace

Result<Scenario> parse_scenario(const nlohmann::json& value) {
  if (!value.is_object()) return fail("a scenario is a JSON object");
  Scenario s;
  for (const auto& [key, member] : value.items()) {
    const auto want = [&](bool ok, const char* what) -> std::optional<std::string> {
      if (ok) return std::nullopt;
      return "\"" + key + "\" must be " + what;
    };
    std::optional<std::string> error;
    if (key == "document") {
      s.document = member;
    } else if (key == "demo") {
      error = want(member.is_boolean(), "true or false");
      if (!error) s.demo = member.get<bool>();
    } else if (key == "status") {
      error = want(member.is_number_integer() && member.get<std::int64_t>() >= 200 &&
                       member.get<std::int64_t>() <= 599,
                   "an integer from 200 to 599");
      if (!error) s.status = member.get<int>();
    } else if (key == "delay_ms") {
      error = want(member.is_number_integer() && member.get<std::int64_t>() >= 0 &&
                       member.get<std::int64_t>() <= 86'400'000,
                   "a whole number of milliseconds, at most a day");
      if (!error) s.delay_ms = member.get<std::uint32_t>();
    } else if (key == "body") {
      error = want(member.is_string(), "a string");
      if (!error) s.body = member.get<std::string>();
    } else if (key == "body_base64") {
      const auto bytes =
          member.is_string() ? decode_base64(member.get<std::string>()) : std::nullopt;
      error = want(bytes.has_value(), "a base64 string");
      if (!error) s.body = bytes;
    } else if (key == "trailing") {
      error = want(member.is_string(), "a string");
      if (!error) s.trailing = member.get<std::string>();
    } else if (key == "huge_mb") {
      error = want(member.is_number() && member.get<double>() >= 0 && member.get<double>() <= 1024,
                   "a number of MiB from 0 to 1024");
      if (!error) s.huge_mb = member.get<double>();
    } else if (key == "trickle_ms") {
      error = want(member.is_number_integer() && member.get<std::int64_t>() >= 0 &&
                       member.get<std::int64_t>() <= 600'000,
                   "a whole number of milliseconds, at most ten minutes");
      if (!error) s.trickle_ms = member.get<std::uint32_t>();
    } else if (key == "reset_after") {
      error = want(member.is_number_integer() && member.get<std::int64_t>() >= 0,
                   "a whole number of bytes");
      if (!error) s.reset_after = member.get<std::uint64_t>();
    } else if (key == "cut_short" || key == "close" || key == "close_reused" || key == "chunked" ||
               key == "require_session") {
      error = want(member.is_boolean(), "true or false");
      if (!error) {
        (key == "cut_short"      ? s.cut_short
         : key == "close"        ? s.close
         : key == "close_reused" ? s.close_reused
         : key == "chunked"      ? s.chunked
                                 : s.require_session) = member.get<bool>();
      }
    } else {
      error = "unknown member \"" + key + "\"";
    }
    if (error) return fail(*error);
  }
  if (value.contains("body") && value.contains("body_base64")) {
    return fail("\"body\" and \"body_base64\" exclude each other");
  }
  if (s.body && (s.document || s.demo || s.huge_mb > 0)) {
    return fail("a raw body excludes \"document\", \"demo\" and \"huge_mb\"");
  }
  if (s.demo && s.document) return fail("\"demo\" and \"document\" exclude each other");
  if (s.cut_short && (s.chunked || s.trickle_ms > 0 || s.reset_after)) {
    return fail("\"cut_short\" excludes \"chunked\", \"trickle_ms\" and \"reset_after\"");
  }
  return s;
}

// Rounds down to the whole second, so 10:00:00.9 is written as 10:00:00. gmtime_r fills the
// caller's struct and so shares no static buffer.
std::string iso_utc(Clock::time_point t) {
  const std::time_t seconds = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The powers balance: 540 W solar and 1390 W grid cover 730 W load and 1200 W charge. The runway
// comes to 180 minutes, and the grid has been on for 2 h 15 min at `start`.
nlohmann::json default_document(Clock::time_point start) {
  const std::string at = iso_utc(start);
  const double soc = 64, charge = 1200;
  return {
      {"home", {{"id", "home-1"}, {"name", "Home"}, {"gridName", "grid"}}},
      {"alerts", nlohmann::json::array()},
      {"inverter",
       {{"id", "inverter-1"},
        {"online", true},
        {"lastSeenAt", at},
        {"reading",
         {{"at", at},
          {"battery", {{"soc", soc}, {"chargePower", charge}, {"dischargePower", 0}}},
          {"pv", {{"power", 540}}},
          {"load", {{"power", 730}}},
          {"grid", {{"online", true}, {"power", 1390}}}}},
        {"derived",
         {{"battery", {{"soc", soc}}},
          {"runway", {{"minutes", runway_minutes(soc, true, charge)}}},
          {"gridOnSince", iso_utc(start - std::chrono::minutes(135))}}}}},
  };
}

// Even cycles have the grid on, odd ones off. With a period of 60, t = 150 is cycle 2, grid on, 30
// seconds into it. `period` is a divisor and must be above zero.
nlohmann::json demo_document(Clock::time_point start, double elapsed, double period) {
  const double t = std::max(elapsed, 0.0);
  const auto cycle = static_cast<std::int64_t>(std::floor(t / period));
  const bool grid_on = cycle % 2 == 0;
  const double into = t - static_cast<double>(cycle) * period;
  const auto at =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
  const auto since =
      start + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(static_cast<double>(cycle) * period));

  // The charge climbs while the grid is on and falls while it is off, by the same amount, so it
  // swings around 62% however long the demo runs; long periods swing slower, not further.
  const double rate = std::min(0.03, 15 / period);  // percent per second
  // A period of 300 swings from 57.5 to 66.5 at 0.03 percent per second; one of 3000 slows to
  // 0.005 and swings from 54.5 to 69.5. The off half starts at the top the on half reached, so the
  // charge does not jump at a switch.
  const double low = 62 - rate * period / 2;
  const double soc = grid_on ? low + rate * into : low + rate * period - rate * into;

  const double pv = std::round(420 + 260 * wave(t, 600));
  const double load = std::round(880 + 220 * wave(t, 170, 1) + 90 * wave(t, 47));
  const double charge = grid_on ? std::round(1100 + 250 * wave(t, 90)) : 0;
  // Solar can exceed the load, which would make the difference negative; the floor of 120 W keeps
  // the battery discharging through the outage.
  const double discharge = grid_on ? 0 : std::max(load - pv, 120.0);
  const double battery_watts = grid_on ? charge : discharge;

  nlohmann::json alerts = nlohmann::json::array();
  if (!grid_on) {
    // The cycle number keeps the id the same throughout one outage and different in the next.
    alerts.push_back({{"id", "grid-off-" + std::to_string(cycle)},
                      {"severity", "warning"},
                      {"message", "The grid supply is off"},
                      {"at", iso_utc(since)}});
  }
  nlohmann::json derived = {
      {"battery", {{"soc", tenths(soc)}}},
      {"runway", {{"minutes", runway_minutes(soc, grid_on, battery_watts)}}},
  };
  derived[grid_on ? "gridOnSince" : "gridOffSince"] = iso_utc(since);
  const std::string stamp = iso_utc(at);
  // Grid power closes the balance while the grid is on: load plus charge minus solar.
  return {
      {"home", {{"id", "home-demo"}, {"name", "Demo home"}, {"gridName", "grid"}}},
      {"alerts", alerts},
      {"inverter",
       {{"id", "inverter-demo"},
        {"online", true},
        {"lastSeenAt", stamp},
        {"reading",
         {{"at", stamp},
          {"battery",
           {{"soc", tenths(soc)}, {"chargePower", charge}, {"dischargePower", discharge}}},
          {"pv", {{"power", pv}}},
          {"load", {{"power", load}}},
          {"grid", {{"online", grid_on}, {"power", grid_on ? load + charge - pv : 0}}}}},
        {"derived", derived}}},
  };
}

// Selects the piecewise sender. reset_after is tested for presence, since 0 is a meaningful value.
bool written_by_hand(const Scenario& scenario) {
  return scenario.chunked || scenario.trickle_ms > 0 || scenario.reset_after.has_value();
}

// Bytes that are not UTF-8 become the replacement character; the library's default handler would
// throw.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string overview_payload(const Scenario& scenario, const nlohmann::json& document) {
  if (scenario.body) return *scenario.body + scenario.trailing;
  std::string text = dump(document);
  if (scenario.huge_mb > 0) {
    const auto target = static_cast<std::size_t>(std::llround(scenario.huge_mb * 1024 * 1024));
    if (document.is_object()) {
      // A member no reader knows, so the document means the same, only bigger.
      nlohmann::json padded = document;
      // Measuring with an empty member first counts its name and punctuation. Each 'x' then adds
      // exactly one byte: a bare size of 100 and a target of 1048576 need 1048476 of them. A
      // document already past the target gets an empty padding.
      padded["_padding"] = "";
      const std::size_t bare = dump(padded).size();
      padded["_padding"] = std::string(target > bare ? target - bare : 0, 'x');
      text = dump(padded);
    } else if (text.size() < target) {
      // An array or a plain value cannot take a member, but JSON allows white space after it.
      text.append(target - text.size(), ' ');
    }
  }
  return text + scenario.trailing;
}

}  // namespace zelto::devservice
