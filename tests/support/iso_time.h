#pragma once

// Times as the service writes them.

#include <ctime>
#include <string>

namespace zelto::testing {

// An ISO 8601 UTC time `seconds_ago` before now ("2025-03-04T09:05:00Z").
inline std::string iso_ago(long long seconds_ago) {
  const std::time_t at = std::time(nullptr) - seconds_ago;
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace zelto::testing
