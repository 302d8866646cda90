// The web processes' part of the windows' navigation rule: the module that stops a refused
// main-frame load before its request leaves (gtk/extension/), found beside the program.

#include "platform/gtk/shell.h"

#include <filesystem>
#include <system_error>

namespace zelto::platform::gtk {
namespace {

namespace fs = std::filesystem;

// The module's folder: in the build tree next to the program, or where it is installed.
std::optional<fs::path> module_folder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (const char* relative : {ZELTO_WEB_EXTENSION_BUILD_DIR, ZELTO_WEB_EXTENSION_INSTALL_DIR}) {
    const fs::path folder = program.parent_path() / relative;
    if (fs::is_regular_file(folder / ZELTO_WEB_EXTENSION_FILE, error)) return folder;
  }
  return std::nullopt;
}

}  // namespace

void use_web_extension(Shell& s) {
  // Without it the windows still refuse what they must, once the other site has answered.
  const auto folder = module_folder();
  if (!folder) return;
  webkit_web_context_set_web_extensions_directory(s.context.get(), folder->c_str());
  std::vector<const char*> origins;
  for (const std::string& origin : s.config.page_origins) origins.push_back(origin.c_str());
  origins.push_back(nullptr);
  webkit_web_context_set_web_extensions_initialization_user_data(
      s.context.get(), g_variant_new("(s^as)", refused_prefix().c_str(), origins.data()));
}

std::string refused_prefix() {
  return local_prefix() + ".refused?";
}

std::optional<std::string> refused_address(std::string_view uri) {
  const std::string prefix = refused_prefix();
  if (!uri.starts_with(prefix)) return std::nullopt;
  const std::string escaped(uri.substr(prefix.size()));
  const CString address{g_uri_unescape_string(escaped.c_str(), nullptr)};
  if (!address) return std::nullopt;
  return std::string(address.get());
}

}  // namespace zelto::platform::gtk
