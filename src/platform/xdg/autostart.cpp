#include "platform/xdg/autostart.h"

#include <glib.h>

#include <memory>
#include <system_error>

namespace zelto::xdg {
namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

// The key file's escaping of a string value, applied after the Exec quoting.
std::string escape_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  // A leading space would be dropped by readers.
  if (!out.empty() && out.front() == ' ') out = "\\s" + out.substr(1);
  return out;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';  // a literal percent, not a field code
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string autostart_entry(const std::vector<std::string>& argv, std::string_view name) {
  std::string exec;
  for (const auto& a : argv) {
    if (!exec.empty()) exec += ' ';
    exec += quote_exec_argument(a);
  }
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(name) + "\n";
  text += "Exec=" + escape_value(exec) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

std::optional<std::string> write_autostart(const std::filesystem::path& file,
                                           const std::vector<std::string>& argv,
                                           std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::string text = autostart_entry(argv, name);
  GError* error = nullptr;
  if (!g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
    std::string message = error->message;
    g_error_free(error);
    return message;
  }
  return std::nullopt;
}

std::optional<std::string> remove_autostart(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::optional<bool> autostart_present(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return std::nullopt;
    return false;
  }
  std::unique_ptr<GKeyFile, KeyFileDeleter> keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  if (!g_key_file_has_group(keys.get(), "Desktop Entry")) return false;
  GError* error = nullptr;
  const gboolean hidden = g_key_file_get_boolean(keys.get(), "Desktop Entry", "Hidden", &error);
  if (error) g_error_free(error);
  return !hidden;
}

std::filesystem::path autostart_file(std::string_view app_id) {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
         (std::string(app_id) + ".desktop");
}

}  // namespace zelto::xdg
