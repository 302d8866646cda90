#pragma once

// What the settings tests of every platform share: files in and out, the two records they store.

#include <filesystem>
#include <set>
#include <string>

#include "lib/settings.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace zelto::settings_test {

namespace fs = std::filesystem;

using zelto::testing::make_temp_dir;
using zelto::testing::read_file;
using zelto::testing::TempDir;
using zelto::testing::write_file;

// The names in a folder, in the system's own form.
inline std::set<fs::path> names_in(const fs::path& dir) {
  std::set<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

inline constexpr Settings kDefaults{};
inline constexpr Settings kStored{.asked_login_item = true, .notify_power = false, .sample = true};

}  // namespace zelto::settings_test
