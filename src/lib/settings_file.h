#pragma once

// The settings file's system calls, one file per platform; settings.cpp keeps the format.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::settings_file {

// The file holds three booleans in under a hundred bytes; anything this large is not ours.
inline constexpr std::size_t kMaxBytes = 1 << 20;

// The bytes of `path` if it is a regular file of at most kMaxBytes; none otherwise. Never blocks
// on a special file and never writes.
std::optional<std::string> read(const std::filesystem::path& path);

// Replaces the file's content with `text` so that a failure leaves the old file whole; see
// save_settings for what is written and what is left alone. Failures are swallowed.
void write(const std::filesystem::path& path, std::string_view text);

// Shared by both platforms.

using NativeView = std::basic_string_view<std::filesystem::path::value_type>;

// What a save's temporary file is called after the file's own name: the mark, then letters,
// digits or dashes.
inline constexpr std::string_view kTempMark = ".tmp-";

// Whether `name` is a temporary file of a save of `file_name` (file names, not paths).
bool is_temporary_of(NativeView name, NativeView file_name);

// Removes the temporaries of saves of `target` that crashed long ago; younger ones may belong to
// a save under way in another process.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace zelto::settings_file
