#pragma once

// Start at login on freedesktop desktops: an autostart entry in $XDG_CONFIG_HOME/autostart.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::xdg {

// One argument quoted for an Exec line, by the Desktop Entry rules, before the key file's own
// escaping (quotes when needed, \ " ` $ escaped inside them, % doubled).
std::string quote_exec_argument(std::string_view argument);

// The command line that a session's launchers (GLib's and systemd's autostart) really start for
// `argv` (the first is the executable): `argv` itself, or behind env when the program's path
// cannot stand first on an Exec line; nullopt when no form of it would start.
std::optional<std::vector<std::string>> launchable_argv(const std::vector<std::string>& argv);

// The whole entry file for `argv`; nullopt when the session could not start it.
std::optional<std::string> autostart_entry(const std::vector<std::string>& argv,
                                           std::string_view name);

// Writes the entry (through a temporary file renamed over the old one). An error message on
// failure, also when the session could not start the program from it.
Result<void> write_autostart(const std::filesystem::path& file,
                             const std::vector<std::string>& argv, std::string_view name);
// Removes it; a missing entry is no error.
Result<void> remove_autostart(const std::filesystem::path& file);
// Registered: the file exists, is an entry, is not marked Hidden=true and names a program that
// the session's launchers find. nullopt when the file exists but cannot be read.
std::optional<bool> autostart_present(const std::filesystem::path& file);

// The installed program that the entry starts: `argv0` as it was started (through `search`, a
// PATH, when it has no slash), resolved to its real path; the file behind `self_link`
// (/proc/self/exe) when that fails or names another file. Never a file that was removed, as the
// running one is by a package upgrade.
std::optional<std::filesystem::path> program_path(std::string_view argv0, std::string_view search,
                                                  const std::filesystem::path& self_link);
// The same for this process.
std::optional<std::filesystem::path> installed_program();

// $XDG_CONFIG_HOME (else ~/.config)/autostart/<app_id>.desktop
std::filesystem::path autostart_file(std::string_view app_id);

}  // namespace zelto::xdg
