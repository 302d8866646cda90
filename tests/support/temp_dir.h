#pragma once

// Temporary folders for tests, on every platform the tests build for.

#include <filesystem>

namespace zelto::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end,
// read-only leftovers too.
struct TempDir {
  std::filesystem::path path;  // empty if it could not be made

  TempDir() = default;
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
};
TempDir make_temp_dir();

}  // namespace zelto::testing
