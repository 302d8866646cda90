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

// Reads settings.json. Anything unusable (also anything but a regular file of sane size) yields
// the defaults; never fails, never blocks, never writes.
Settings load_settings(const std::filesystem::path& path);

// The exact text save_settings writes: pretty-printed, LF line breaks, no final line break.
std::string settings_text(const Settings& settings);

// Writes the file through a temporary file renamed over the old one, so a failed write never
// leaves a damaged file behind; a symbolic link is written through at its target, and a
// writable file in a folder that is not is rewritten in place. A file that may not be written
// keeps its content. Failures are swallowed.
void save_settings(const std::filesystem::path& path, const Settings& settings);

}  // namespace zelto
