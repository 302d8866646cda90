#include "support/temp_dir.h"

#include <system_error>
#include <utility>

namespace zelto::testing {
namespace {

void remove_tree(const std::filesystem::path& path) {
  if (path.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Whatever a test left read-only must not keep its folder; a link is not followed, as it may
  // name a file outside (a device, say).
  for (fs::recursive_directory_iterator it(path, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    std::error_code entry;
    if (it->is_symlink(entry)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry);
  }
  fs::remove_all(path, ignored);
}

}  // namespace

TempDir::TempDir(TempDir&& other) noexcept : path(std::exchange(other.path, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove_tree(path);
    path = std::exchange(other.path, {});
  }
  return *this;
}

TempDir::~TempDir() {
  remove_tree(path);
}

}  // namespace zelto::testing
