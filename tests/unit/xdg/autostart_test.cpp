#include "platform/xdg/autostart.h"
#include "gobject/handle.h"
#include "support/devservice.h"
#include "support/files.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zelto::xdg {
namespace {

namespace fs = std::filesystem;
using zelto::testing::read_file;

// Undoes an ExecStart line of a unit file as systemd does: the command prefixes, words in quotes,
// C escapes (an unknown one stays as it stands), then %% as a literal percent.
std::vector<std::string> unit_argv(std::string_view line) {
  while (!line.empty() && std::string_view(":-@+!").find(line.front()) != std::string_view::npos) {
    line.remove_prefix(1);
  }
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    // The word exists before any character of it is read, so a pair of quotes with nothing between
    // them gives an empty argument and not none.
    std::string word;
    // Holds the quote character that is open, or 0 outside quotes. A different quote character
    // inside an open pair is therefore plain text.
    char quote = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (quote == 0 && (c == ' ' || c == '\t')) break;
      if (c == quote) {
        quote = 0;
        continue;
      }
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
        continue;
      }
      if (c == '\\' && i + 1 < line.size()) {
        const char e = line[++i];
        // These two strings are read in parallel: the position of the escape letter in the first
        // selects the character in the second, so both need the same length and order. "s" is
        // systemd's escape for a space.
        const std::string_view simple = "abfnrtv\\\"' s";
        const std::string_view value = "\a\b\f\n\r\t\v\\\"'  ";
        if (const auto at = simple.find(e); at != std::string_view::npos) {
          word += value[at];
        } else if (e == 'x' && i + 2 < line.size()) {
          // For \x41 the two digits after the x give "A". Adding 2 leaves i on the last digit, and
          // the loop's own step moves past it.
          word += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
          i += 2;
        } else {
          word += '\\';
          word += e;
        }
        continue;
      }
      word += c;
    }
    std::string unpercent;
    // Percent signs are undone after quotes and escapes, so one written as \x25 is seen here as
    // well. "100%%" becomes "100%"; a lone percent sign would be a specifier that systemd expands,
    // and that fails the test.
    for (std::size_t k = 0; k < word.size(); ++k) {
      unpercent += word[k];
      if (word[k] == '%') {
        EXPECT_TRUE(k + 1 < word.size() && word[k + 1] == '%') << "a specifier in " << word;
        ++k;
      }
    }
    words.push_back(unpercent);
  }
  return words;
}

// A program that writes the arguments it was started with, NUL-separated, to $ZELTO_RECORD.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$0\" \"$@\" > \"$ZELTO_RECORD.part\" && mv \"$ZELTO_RECORD.part\" "
    "\"$ZELTO_RECORD\"\n";

// Each argument has to end in a NUL, as kRecorder writes them: "a\0b\0" gives a and b, and text
// after the last NUL is dropped.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// Runs `argv` with exactly `env`; a first word without a slash is looked up in env's PATH.
int run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::string* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  gobject::Handle<char> out;
  gobject::Handle<char> err;
  int status = -1;
  gobject::Handle<GError> error;
  if (!g_spawn_sync(nullptr, args.data(), envp.data(), G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr,
                    nullptr, out.out(), err.out(), &status, error.out())) {
    ADD_FAILURE() << error->message;
    return -1;
  }
  if (output) *output = std::string(out ? out.get() : "") + (err ? err.get() : "");
  return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

constexpr const char* kGenerator =
    "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path;
    file_ = dir_ / "autostart" / "app.zelto.Test.desktop";
  }
  const zelto::testing::TempDir temp_ = zelto::testing::make_temp_dir();
  fs::path dir_;
  fs::path file_;
};

// The entry is started for real: by GLib as a session's autostart does (the desktop file loaded,
// then launched), and by systemd's autostart generator, whose unit must pass systemd's own check
// and start the program with its arguments. A path no launcher can start is refused up front,
// so the page never shows a start at login that will not happen.
TEST_F(AutostartTest, TheSessionsLaunchersReallyStartTheProgram) {
  ASSERT_TRUE(fs::exists(kGenerator)) << "the systemd package is missing";
  struct Case {
    std::string folder;  // the program is <root>/<folder>/zelto-desktop
    bool starts;
  };
  const Case cases[] = {
      {"bin", true},
      {"My Apps", true},
      {"100% sure", true},
      {"it's \"quoted\"", true},
      {"tab\there", true},
      {"new\nline", true},
      {"a;b&c|d<e>f~g*h?i#j(k)l[m]", true},
      {"a=b", true},
      {"ünïcödé", true},
      {"back\\slash", false},
      {"$HOME", false},
      {"`cmd`", false},
      {"100%/a=b", false},
  };
  for (const auto& c : cases) {
    const fs::path program = dir_ / "programs" / c.folder / "zelto-desktop";
    SCOPED_TRACE(program.string());
    fs::create_directories(program.parent_path());
    std::ofstream(program) << kRecorder;
    fs::permissions(program, fs::perms::owner_all);
    fs::remove_all(file_.parent_path());

    const auto written = write_autostart(file_, {program.string(), "--hidden"}, "Zelto");
    if (!c.starts) {
      EXPECT_FALSE(written);
      EXPECT_EQ(autostart_present(file_), false) << "nothing is registered";
      continue;
    }
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(autostart_present(file_), true);
    const std::vector<std::string> expected{program.string(), "--hidden"};

    // GLib.
    const fs::path record = dir_ / "record";
    fs::remove(record);
    const gobject::Handle<GDesktopAppInfo> info{
        g_desktop_app_info_new_from_filename(file_.c_str())};
    ASSERT_TRUE(info) << "GLib does not accept the entry:\n" << read_file(file_);
    const gobject::Handle<GAppLaunchContext> context{g_app_launch_context_new()};
    g_app_launch_context_setenv(context.get(), "ZELTO_RECORD", record.c_str());
    gobject::Handle<GError> error;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info.get()), nullptr, context.get(), error.out()))
        << (error ? error->message : "");
    for (int n = 0; n < 500 && !fs::exists(record); ++n) g_usleep(10000);
    EXPECT_EQ(split_nul(read_file(record)), expected) << "as GLib started it";

    // systemd.
    const fs::path units = dir_ / "units";
    fs::remove_all(units);
    fs::create_directories(units);
    std::string output;
    ASSERT_EQ(
        run_command({kGenerator, units, units, units},
                    {"XDG_CONFIG_HOME=" + dir_.string(), "XDG_CONFIG_DIRS=/nonexistent"}, &output),
        0)
        << output;
    const fs::path unit = units / "app-app.zelto.Test@autostart.service";
    ASSERT_TRUE(fs::exists(unit)) << "systemd makes no unit of the entry:\n"
                                  << read_file(file_) << output;
    const std::string text = read_file(unit);
    const auto at = text.find("\nExecStart=");
    ASSERT_NE(at, std::string::npos) << text;
    const auto end = text.find('\n', at + 1);
    auto argv = unit_argv(std::string_view(text).substr(at + 11, end - at - 11));
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(::access(argv[0].c_str(), X_OK), 0) << argv[0];
    if (argv[0] == "/usr/bin/env") argv.erase(argv.begin());
    EXPECT_EQ(argv, expected) << text;
    // systemd's own reading of the unit: no refused executable, no unknown escape.
    const fs::path check = dir_ / "zelto-check.service";
    fs::copy_file(unit, check, fs::copy_options::overwrite_existing);
    EXPECT_EQ(
        run_command({"/usr/bin/systemd-analyze", "verify", check}, {"PATH=/usr/bin:/bin"}, &output),
        0)
        << output;
    EXPECT_EQ(output, "") << text;
  }
}

TEST(ProgramPath, TheInstalledFileAsStartedNeverADeletedOne) {
  const zelto::testing::TempDir temp = zelto::testing::make_temp_dir();
  const fs::path root = temp.path;
  const auto make_program = [](const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_all);
  };
  const fs::path installed = root / "opt" / "zelto" / "zelto-desktop";
  const fs::path other = root / "elsewhere" / "zelto-desktop";
  make_program(installed);
  make_program(other);
  fs::create_directories(root / "bin");
  fs::create_symlink(installed, root / "bin" / "zelto-desktop");  // as a package links it
  make_program(root / "empty-bin" / "unrelated");
  const std::string search = (root / "empty-bin").string() + ":" + (root / "bin").string();

  // What /proc/self/exe shows: the running file, or the kernel's name for it once removed.
  const fs::path live = root / "self-live";
  fs::create_symlink(installed, live);
  const fs::path deleted = root / "self-deleted";
  fs::create_symlink(installed.string() + " (deleted)", deleted);
  const fs::path gone = root / "self-gone";
  fs::create_symlink((root / "old" / "zelto-desktop").string() + " (deleted)", gone);

  struct Case {
    const char* name;
    std::string argv0;
    fs::path self;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"a bare name through PATH, to the real file", "zelto-desktop", live, installed},
      {"an upgrade replaced the running file", "zelto-desktop", deleted, installed},
      {"a path with a slash", (root / "bin" / "zelto-desktop").string(), deleted, installed},
      {"argv[0] not found: the running file", "no-such-program", live, installed},
      {"argv[0] names another program: the running file", other.string(), live, installed},
      {"no argv[0]", "", live, installed},
      {"removed and not found: nothing", "no-such-program", gone, std::nullopt},
      {"removed and argv[0] names a folder", (root / "bin").string(), gone, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program_path(c.argv0, search, c.self), c.expected);
  }
}

// The same for a real process whose file is removed while it runs. Started as a copy of this
// test binary by a bare name through PATH, the copy removes its own file (as a package upgrade
// does), puts a new one in its place or not, and prints what it would register.
TEST(ProgramPath, ARunningProgramWhoseFileWasReplacedOrRemoved) {
  if (const char* role = std::getenv("ZELTO_XDG_TEST_ROLE")) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path kept = self.string() + ".kept";
    fs::copy_file(self, kept, ec);
    fs::remove(self, ec);
    if (std::string_view(role) == "replace") fs::rename(kept, self, ec);
    const auto program = installed_program();
    std::printf("\nprogram:%s|", program ? program->c_str() : "none");
    std::fflush(stdout);
    ::_exit(0);
  }
  const zelto::testing::TempDir temp = zelto::testing::make_temp_dir();
  const fs::path root = temp.path;
  fs::create_directories(root / "bin");
  const fs::path copy = root / "bin" / "zelto-copy";
  const fs::path self = fs::read_symlink("/proc/self/exe");
  for (const std::string role : {"replace", "remove"}) {
    SCOPED_TRACE(role);
    fs::copy_file(self, copy, fs::copy_options::overwrite_existing);
    std::string output;
    ASSERT_EQ(
        run_command({copy.filename().string(), "--gtest_filter=ProgramPath.ARunning*"},
                    {"ZELTO_XDG_TEST_ROLE=" + role, "PATH=" + (root / "bin").string()}, &output),
        0)
        << output;
    const auto from = output.find("\nprogram:");
    ASSERT_NE(from, std::string::npos) << output;
    output = output.substr(from + 9, output.find('|', from) - from - 9);
    EXPECT_EQ(output, role == "replace" ? copy.string() : "none");
  }
}

TEST_F(AutostartTest, RegisterQueryRemove) {
  EXPECT_EQ(autostart_present(file_), false);
  EXPECT_TRUE(remove_autostart(file_)) << "removing a missing entry is no error";
  ASSERT_TRUE(write_autostart(file_, {"/bin/true", "--hidden"}, "Zelto"));
  EXPECT_EQ(autostart_present(file_), true);
  EXPECT_TRUE(remove_autostart(file_));
  EXPECT_EQ(autostart_present(file_), false);
}

TEST_F(AutostartTest, HiddenOrUnstartableEntryCountsAsNotRegistered) {
  fs::create_directories(file_.parent_path());
  const std::string head = "[Desktop Entry]\nType=Application\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<bool> registered;
  };
  // There are three answers: true for an entry that would start, false for one that is hidden or
  // cannot start, and no value when the text cannot be read as a key file at all.
  const Case cases[] = {
      {"hidden", head + "Exec=/bin/true\nHidden=true\n", false},
      {"not hidden", head + "Exec=/bin/true --hidden\nHidden=false\n", true},
      {"a program found through PATH", head + "Exec=true\n", true},
      {"a program that is not there", head + "Exec=/nonexistent/zelto --hidden\n", false},
      // What an earlier version wrote for a program in "/opt/100% sure".
      {"a percent sign in the first word", head + "Exec=\"/opt/100%% sure/zelto\" --hidden\n",
       false},
      {"no Exec", head, false},
      {"no entry group", "[Other]\nExec=/bin/true\n", false},
      {"not a key file", "not a key file", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the file truncates it, so each case fully replaces the one before.
    std::ofstream(file_) << c.text;
    EXPECT_EQ(autostart_present(file_), c.registered);
  }
}

TEST_F(AutostartTest, WriteFailureIsReported) {
  std::ofstream(dir_ / "autostart") << "a file where the folder should be";
  EXPECT_FALSE(write_autostart(file_, {"/usr/bin/zelto-desktop", "--hidden"}, "Zelto"));
}

}  // namespace
}  // namespace zelto::xdg
