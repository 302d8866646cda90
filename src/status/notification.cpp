#include "status/status.h"

#include <optional>
#include <string>
#include <utility>

namespace zelto {

std::optional<Notification> power_notification(const Status& previous, const Status& next) {
  // Only a change between two fresh readings counts: a first reading, stale data or an outage
  // of the service says nothing about the grid having changed just now. An unknown grid state
  // is no change either.
  if (previous.state != State::live || next.state != State::live) return std::nullopt;
  if (!previous.grid_on || !next.grid_on || *previous.grid_on == *next.grid_on) {
    return std::nullopt;
  }
  const std::string percent = std::to_string(next.percent.value_or(0));
  if (*next.grid_on) {
    return Notification{next.grid_noun + " is back", "Battery at " + percent + "%."};
  }
  std::string body = "Running on battery at " + percent + "%.";
  if (next.runway) body += " " + *next.runway + ".";
  return Notification{next.grid_noun + " is off", std::move(body)};
}

}  // namespace zelto
