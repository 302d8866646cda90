#pragma once

// Start at login on freedesktop desktops: an autostart entry in $XDG_CONFIG_HOME/autostart.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::xdg {

// One argument quoted for an Exec line, by the Desktop Entry rules, before the key file's own
// escaping (quotes when needed, \ " ` $ escaped inside them, % doubled).
std::string quote_exec_argument(std::string_view argument);

// The whole entry file for `argv` (the first is the executable).
std::string autostart_entry(const std::vector<std::string>& argv, std::string_view name);

// Writes the entry (through a temporary file renamed over the old one). An error message on
// failure.
std::optional<std::string> write_autostart(const std::filesystem::path& file,
                                           const std::vector<std::string>& argv,
                                           std::string_view name);
// Removes it; a missing entry is no error.
std::optional<std::string> remove_autostart(const std::filesystem::path& file);
// Registered: the file exists, is an entry and is not marked Hidden=true. nullopt when the
// file exists but cannot be read.
std::optional<bool> autostart_present(const std::filesystem::path& file);

// $XDG_CONFIG_HOME (else ~/.config)/autostart/<app_id>.desktop
std::filesystem::path autostart_file(std::string_view app_id);

}  // namespace zelto::xdg
