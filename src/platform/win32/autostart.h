#pragma once

// Start at login on Windows: a value under the user's Run key, which Task Manager may mark
// disabled under StartupApproved.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform::win32 {

// One argument of a command line, quoted so that the C runtime's rules read it back whole.
std::wstring quote_argument(std::wstring_view argument);

// The Run value's data: the quoted program, then the arguments.
std::wstring run_command(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments);

// Whether Task Manager's StartupApproved data lets the entry start: the first byte even. No data
// lets it.
bool approved(const std::vector<std::uint8_t>& data);

// Writes (with `command`) or removes the value `name`; a missing value is no error to remove.
Result<void> write_run_value(std::wstring_view name, const std::wstring& command);
Result<void> remove_run_value(std::wstring_view name);
// The value is there, holds a command and is not disabled; nullopt when the key cannot be read.
std::optional<bool> run_value_registered(std::wstring_view name);

}  // namespace zelto::platform::win32
