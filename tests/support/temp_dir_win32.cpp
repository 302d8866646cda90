#include <random>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace zelto::testing {

// No mkdtemp here: a random name, taken only if creating it makes it (CreateDirectoryW fails on a
// folder that is already there, so two tests never share one).
TempDir make_temp_dir() {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  TempDir dir;
  if (error) return dir;
  std::random_device random;
  std::uniform_int_distribution<unsigned> digit(0, 35);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "zelto-test-";
    for (int i = 0; i < 8; ++i) name += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(random)];
    if (std::filesystem::create_directory(parent / name, error)) {
      dir.path = parent / name;
      return dir;
    }
    if (error) return dir;
  }
  return dir;
}

}  // namespace zelto::testing
