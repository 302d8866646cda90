/*
 * Picks the settings file's path from the environment, without touching the disk.
 */
#include "lib/app.h"

#include <cstdlib>

#include "lib/manifest.h"

namespace zelto {

std::optional<std::filesystem::path> settings_path() {
  std::filesystem::path base;
  // An empty variable counts as unset, or the path would become relative.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / kAppId / "settings.json";
}

}  // namespace zelto
