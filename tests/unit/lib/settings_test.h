#pragma once

// What the settings tests of every platform share: a scratch folder, files in and out, the two
// records they store.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "lib/settings.h"

namespace zelto::settings_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
  fs::path path;

  TempDir() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int tries = 0; tries < 100 && path.empty(); ++tries) {
      const fs::path candidate = base / ("zelto-settings-" + std::to_string(random()));
      if (fs::create_directory(candidate)) path = candidate;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // Whatever a test left read-only must not keep its folder; a link is not followed, as it
    // may name a file outside (a device, say).
    for (fs::recursive_directory_iterator it(path, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      std::error_code entry;
      if (it->is_symlink(entry)) continue;
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry);
    }
    fs::remove_all(path, ignored);
  }
};

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, in the system's own form.
inline std::set<fs::path> names_in(const fs::path& dir) {
  std::set<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

inline constexpr Settings kDefaults{};
inline constexpr Settings kStored{.asked_login_item = true, .notify_power = false, .sample = true};

}  // namespace zelto::settings_test
