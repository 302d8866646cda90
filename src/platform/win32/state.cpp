#include "platform/win32/state.h"

namespace zelto::platform::win32 {

Shell& shell() {
  // Never destroyed: the poller may still call in while the process ends.
  static Shell* const instance = new Shell;
  return *instance;
}

Window* find_window(std::string_view label) {
  auto& windows = shell().windows;
  const auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

const std::string& app_name() {
  const Config& config = shell().config;
  return config.app_name.empty() ? config.app_id : config.app_name;
}

}  // namespace zelto::platform::win32
