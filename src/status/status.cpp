/*
 * Builds the statuses that need no new reading and writes any status as JSON, with status_text
 * dumping what status_json returns. An ordered_json keeps insertion order, so the assignments in
 * status_json fix the order of the keys.
 */
#include "status/status.h"

#include <utility>

namespace zelto {

namespace {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

Status placeholder_status(State state, std::string_view tooltip) {
  Status s;
  s.state = state;
  s.tooltip = std::string(tooltip);
  return s;
}

// The title and alert count carry over as well; only the state and tooltip are replaced.
Status unreachable_status(const Status& previous) {
  Status s = previous;
  s.state = State::unreachable;
  s.tooltip = "Zelto: can't reach your home right now";
  return s;
}

nlohmann::ordered_json status_json(const Status& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["state"] = s.state.word();
  j["percent"] = or_null(s.percent);
  // The explicit conversion gives both branches one type; nullptr becomes JSON null.
  j["direction"] = s.direction ? nlohmann::ordered_json(s.direction->word()) : nullptr;
  j["batteryWatts"] = or_null(s.battery_watts);
  j["runway"] = or_null(s.runway);
  j["gridOn"] = or_null(s.grid_on);
  j["gridNoun"] = s.grid_noun;
  j["gridSince"] = or_null(s.grid_since);
  j["solar"] = or_null(s.solar);
  j["load"] = or_null(s.load);
  j["alerts"] = s.alerts;
  j["readAt"] = or_null(s.read_at);
  j["title"] = s.title;
  j["tooltip"] = s.tooltip;
  return j;
}

std::string status_text(const Status& s) {
  // Texts from a hand-built document may hold invalid UTF-8; replacing keeps dump() from
  // throwing.
  return status_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zelto
