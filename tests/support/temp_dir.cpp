#include "support/temp_dir.h"

#include <system_error>
#include <utility>

namespace zelto::testing {

TempDir::TempDir(TempDir&& other) noexcept : path(std::exchange(other.path, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
    path = std::exchange(other.path, {});
  }
  return *this;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

}  // namespace zelto::testing
