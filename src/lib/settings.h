#pragma once

#include <filesystem>
#include <string>

namespace zelto {

// The user's three persisted choices, in file order.
struct Settings {
  bool asked_login_item = false;
  bool notify_power = true;
  bool sample = false;
  bool operator==(const Settings&) const = default;
};

// Reads settings.json. Anything unusable yields the defaults; never fails, never writes.
Settings load_settings(const std::filesystem::path& path);

// The exact text save_settings writes: pretty-printed, LF line breaks, no final line break.
std::string settings_text(const Settings& settings);

// Writes the file through a temporary file renamed over the old one, so a failed write never
// leaves a damaged file behind. Failures are swallowed.
void save_settings(const std::filesystem::path& path, const Settings& settings);

}  // namespace zelto
