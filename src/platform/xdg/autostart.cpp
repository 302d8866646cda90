#include "platform/xdg/autostart.h"

#include "gobject/handle.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <memory>
#include <system_error>

namespace zelto::xdg {
namespace {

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

namespace {

bool has_any(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

bool has_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// What a session's launchers get wrong in the program's own path, found by running them:
// GLib and systemd's autostart generator look for the executable under the Exec key's first word
// before its %% is undone, so a path with a percent sign is never found; systemd refuses an
// executable name with quotes, backslashes or control characters; and its generator mangles a
// backslash, a dollar sign and a backquote anywhere on the line (it unescapes \s and friends
// twice, and writes \$ and \` that its own unit parser keeps as they stand).
constexpr std::string_view kNotAsFirstWord = "%\"'\\$`";
constexpr std::string_view kNowhere = "\\$`";
// env, the indirection for a path that cannot stand first, would take one with "=" for a
// variable to set.
constexpr std::string_view kNotAfterEnv = "=";
constexpr const char* kEnv = "/usr/bin/env";

// The launchers' own check of an Exec value: its first word, taken as it stands, must name a
// program they will run.
bool first_word_starts(const char* exec) {
  int argc = 0;
  char** argv = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &argv, nullptr)) return false;
  const std::string first = argv[0];
  g_strfreev(argv);
  if (has_any(first, kNotAsFirstWord) || has_control(first)) return false;
  const gobject::Handle<char> found(g_find_program_in_path(first.c_str()));
  return found != nullptr;
}

}  // namespace

std::optional<std::vector<std::string>> launchable_argv(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  const std::string& program = argv.front();
  if (!has_any(program, kNotAsFirstWord) && !has_control(program)) return argv;
  if (has_any(program, kNowhere) || has_any(program, kNotAfterEnv)) return std::nullopt;
  if (::access(kEnv, X_OK) != 0) return std::nullopt;
  std::vector<std::string> out{kEnv};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::optional<std::string> autostart_entry(const std::vector<std::string>& argv,
                                           std::string_view name) {
  const auto launched = launchable_argv(argv);
  if (!launched) return std::nullopt;
  for (std::size_t i = 1; i < launched->size(); ++i) {
    if (has_any((*launched)[i], kNowhere)) return std::nullopt;
  }
  std::string exec;
  for (const auto& a : *launched) {
    if (!exec.empty()) exec += ' ';
    exec += quote_exec_argument(a);
  }
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(name) + "\n";
  text += "Exec=" + escape_value(exec) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<void> write_autostart(const std::filesystem::path& file,
                             const std::vector<std::string>& argv, std::string_view name) {
  const auto text = autostart_entry(argv, name);
  if (!text) {
    return fail("the session cannot start a program at " +
                (argv.empty() ? std::string("no path") : argv.front()));
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  gobject::Handle<GError> error;
  if (!g_file_set_contents(file.c_str(), text->data(), static_cast<gssize>(text->size()),
                           error.out())) {
    return fail(error->message);
  }
  return {};
}

Result<void> remove_autostart(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) return fail(ec.message());
  return {};
}

std::optional<bool> autostart_present(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return std::nullopt;
    return false;
  }
  const gobject::Handle<GKeyFile> keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  if (!g_key_file_has_group(keys.get(), "Desktop Entry")) return false;
  gobject::Handle<GError> error;
  const gboolean hidden =
      g_key_file_get_boolean(keys.get(), "Desktop Entry", "Hidden", error.out());
  if (hidden) return false;
  // An entry whose program the session would not find (one an earlier version wrote for a path
  // with a percent sign, say) starts nothing, so it does not count.
  const gobject::Handle<char> exec(
      g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", nullptr));
  return exec && first_word_starts(exec.get());
}

std::filesystem::path autostart_file(std::string_view app_id) {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
         (std::string(app_id) + ".desktop");
}

}  // namespace zelto::xdg

namespace zelto::xdg {
namespace {

bool executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// argv[0] as a shell finds it: through PATH when it has no slash, then to its real path.
std::optional<std::filesystem::path> resolve_started(std::string_view argv0,
                                                     std::string_view search) {
  if (argv0.empty()) return std::nullopt;
  std::filesystem::path found;
  if (argv0.find('/') != std::string_view::npos) {
    found = argv0;
  } else {
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(search.find(':', start), search.size());
      const std::string_view dir = search.substr(start, end - start);
      // An empty entry is the current folder.
      const std::filesystem::path candidate =
          (dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir)) / argv0;
      if (executable_file(candidate)) {
        found = candidate;
        break;
      }
      if (end == search.size()) return std::nullopt;
      start = end + 1;
    }
  }
  char* real = ::realpath(found.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::filesystem::path resolved(real);
  std::free(real);
  if (!executable_file(resolved)) return std::nullopt;
  return resolved;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<std::filesystem::path> program_path(std::string_view argv0, std::string_view search,
                                                  const std::filesystem::path& self_link) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink(self_link, ec);
  // The running file still has the name the link gives, unless it was removed (as a package
  // upgrade does; the kernel then names it "... (deleted)") or replaced.
  const bool live = !ec && executable_file(self) && same_file(self, self_link);
  const auto started = resolve_started(argv0, search);
  // What the program was started as names the installed file, unless argv[0] was made up (it
  // then names another file than the running one).
  if (started && (!live || same_file(*started, self_link))) return started;
  if (live) return self;
  return std::nullopt;
}

std::optional<std::filesystem::path> installed_program() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(in, argv0, '\0');
  const char* search = std::getenv("PATH");
  // POSIX's default search when PATH is unset.
  return program_path(argv0, search ? search : "/usr/bin:/bin", "/proc/self/exe");
}

}  // namespace zelto::xdg
