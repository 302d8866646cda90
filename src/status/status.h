#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelto {

// What the popover and the tray show about the home. Field order is the serialized key order.
// The reading fields (percent, direction, battery_watts, runway, grid_on, grid_since, solar,
// load, read_at) are present exactly when there is a reading. Every member has an initializer so
// designated initializers may leave any of them out.
struct Status {
  std::string state{};  // "loading", "signed-out", "unreachable", "no-inverter", "offline",
                        // "live", "stale" or "sample"
  std::optional<std::int64_t> percent{};
  std::optional<std::string> direction{};  // "charging", "discharging" or "idle"
  std::optional<std::string> battery_watts{};
  std::optional<std::string> runway{};
  std::optional<bool> grid_on{};
  std::string grid_noun = "Grid";
  std::optional<std::string> grid_since{};
  std::optional<std::string> solar{};
  std::optional<std::string> load{};
  std::uint64_t alerts = 0;
  std::optional<std::string> read_at{};
  std::string title{};
  std::string tooltip{};
  bool operator==(const Status&) const = default;
};

// A status without a reading ("loading", "signed-out", and the base of "no-inverter" and
// "offline").
Status placeholder_status(std::string_view state, std::string_view tooltip);

// The previous status with its readings kept, marked as not reachable.
Status unreachable_status(const Status& previous);

// The fourteen keys in field order, in lower camel case; absent fields are null.
nlohmann::ordered_json status_json(const Status& s);

// status_json as compact text: no white space, UTF-8 written raw. Invalid UTF-8 is replaced
// rather than thrown on.
std::string status_text(const Status& s);

// Turns the service's overview document into a status. Any JSON value is accepted; a value of
// the wrong shape falls back to defaults.
Status derive_status(const nlohmann::json& document);

// The built-in overview shown to homes without an inverter when sample data is switched on.
nlohmann::json sample_overview();

// Marks the status derived from sample_overview() as sample data.
Status mark_sample(Status s);

// «480 W», «1.2 kW», «16 kW»; the sign is dropped.
std::string power_text(double watts);

// «1 min», «59 min», «1 h», «4 h 15 min»; anything below one minute reads «1 min».
std::string duration_text(std::int64_t minutes);

struct Notification {
  std::string title{};
  std::string body;
  bool operator==(const Notification&) const = default;
};

// The desktop notification due when the grid went off or came back between two live readings.
std::optional<Notification> power_notification(const Status& previous, const Status& next);

}  // namespace zelto
