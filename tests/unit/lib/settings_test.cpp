#include "lib/settings.h"
#include "support/devservice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace zelto {
namespace {

namespace fs = std::filesystem;

using zelto::testing::TempDir;

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr Settings kDefaults{};
constexpr Settings kStored{.asked_login_item = true, .notify_power = false, .sample = true};

struct LoadCase {
  const char* name;
  std::string bytes;
  Settings expected;
};

TEST(LoadSettings, FileContents) {
  using namespace std::string_literals;
  const LoadCase cases[] = {
      {"written by the program",
       "{\n  \"askedLoginItem\": true,\n  \"notifyPower\": false,\n"
       "  \"sample\": true\n}",
       kStored},
      {"only sample", R"({"sample": true})", {false, true, true}},
      {"empty object", "{}", kDefaults},
      {"white space around", " \t\r\n{\"notifyPower\":false}\n\r\t ", {false, false, false}},
      {"unknown keys of any shape skipped",
       R"({"x": {"askedLoginItem": "no", "deep": [[{"sample": 1}]]}, "askedLoginItem": true,
           "y": [1, -2.5e300, null, "s"], "z": null})",
       {true, true, false}},
      {"differently capitalised key is unknown", R"({"NotifyPower": false, "SAMPLE": "x"})",
       kDefaults},
      {"array form", "[true, false]", {true, false, false}},
      {"full array", "[true, false, true]", kStored},
      {"empty array", "[]", kDefaults},
      {"known key holding a string", R"({"askedLoginItem": true, "notifyPower": "no"})", kDefaults},
      {"known key holding null", R"({"askedLoginItem": true, "sample": null})", kDefaults},
      {"known key holding a number", R"({"askedLoginItem": true, "sample": 1})", kDefaults},
      {"known key holding an object", R"({"askedLoginItem": true, "sample": {}})", kDefaults},
      {"known key holding an array", R"({"askedLoginItem": true, "sample": [true]})", kDefaults},
      {"duplicate known key", R"({"askedLoginItem": true, "askedLoginItem": true})", kDefaults},
      {"cut off after the first member", "{\n  \"askedLoginItem\": true,", kDefaults},
      {"trailing text", R"({"askedLoginItem": true} x)", kDefaults},
      {"two values", R"({"askedLoginItem": true}{})", kDefaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"askedLoginItem\": true}", kDefaults},
      {"invalid UTF-8 in an unknown string", "{\"askedLoginItem\": true, \"x\": \"\xC3\x28\"}",
       kDefaults},
      {"overlong UTF-8", "{\"askedLoginItem\": true, \"x\": \"\xC0\xAF\"}", kDefaults},
      {"UTF-8 surrogate", "{\"askedLoginItem\": true, \"x\": \"\xED\xA0\x80\"}", kDefaults},
      {"array with a fourth element", "[true, false, true, true]", kDefaults},
      {"array with a non-boolean", "[true, null]", kDefaults},
      {"array with a nested array", "[[true]]", kDefaults},
      {"bare true", "true", kDefaults},
      {"bare string", R"("askedLoginItem")", kDefaults},
      {"bare null", "null", kDefaults},
      {"bare number", "1", kDefaults},
      {"empty file", "", kDefaults},
      {"comment", "{/* c */ \"askedLoginItem\": true}", kDefaults},
      {"NUL byte after the value", "{\"askedLoginItem\": true}\0"s, kDefaults},
      {"NUL byte then trailing text", "{\"askedLoginItem\": true}\0 garbage"s, kDefaults},
      {"form feed is not JSON white space", "{\"askedLoginItem\": true}\f", kDefaults},
      {"deep nesting under an unknown key",
       "{\"askedLoginItem\": true, \"x\": " + std::string(100000, '[') + std::string(100000, ']') +
           "}",
       {true, true, false}},
      {"unbalanced deep nesting", std::string(100000, '['), kDefaults},
  };
  const TempDir dir = zelto::testing::make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.bytes);
    EXPECT_EQ(load_settings(path), c.expected);
    EXPECT_EQ(read_file(path), c.bytes) << "load_settings must not write";
  }
}

// What stands at the settings path; the bytes behind a link are always valid settings.
struct PlaceCase {
  const char* name;
  std::function<void(const fs::path& dir, const fs::path& file)> make;
  Settings expected;
};

TEST(LoadSettings, OnlyARegularFileOfSaneSizeIsRead) {
  const std::string stored = settings_text(kStored);
  const PlaceCase cases[] = {
      {"a FIFO, which would block the reader for ever",
       [](const fs::path&, const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       kDefaults},
      {"a link to a FIFO",
       [](const fs::path& dir, const fs::path& file) {
         ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
         fs::create_symlink(dir / "fifo", file);
       },
       kDefaults},
      {"a link to /dev/zero, which never ends",
       [](const fs::path&, const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       kDefaults},
      {"a link to /dev/null",
       [](const fs::path&, const fs::path& file) { fs::create_symlink("/dev/null", file); },
       kDefaults},
      {"a directory", [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
       kDefaults},
      {"valid settings padded past a mebibyte",
       [&](const fs::path&, const fs::path& file) {
         write_file(file, stored + std::string((1 << 20) + 1, ' '));
       },
       kDefaults},
      {"valid settings padded to just under a mebibyte",
       [&](const fs::path&, const fs::path& file) {
         write_file(file, stored + std::string((1 << 20) - stored.size(), ' '));
       },
       kStored},
      {"a relative link to a regular file",
       [&](const fs::path& dir, const fs::path& file) {
         write_file(dir / "real.json", stored);
         fs::create_symlink("real.json", file);
       },
       kStored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir = zelto::testing::make_temp_dir();
    const fs::path file = dir.path / "settings.json";
    c.make(dir.path, file);
    EXPECT_EQ(load_settings(file), c.expected);
  }
}

TEST(LoadSettings, MissingOrUnreadableGivesDefaults) {
  const TempDir dir = zelto::testing::make_temp_dir();
  EXPECT_EQ(load_settings(dir.path / "settings.json"), kDefaults);
  EXPECT_FALSE(fs::exists(dir.path / "settings.json"));
  EXPECT_EQ(load_settings(dir.path), kDefaults) << "a directory in the file's place";
}

TEST(SaveSettings, ExactText) {
  EXPECT_EQ(settings_text(kDefaults),
            "{\n  \"askedLoginItem\": false,\n  \"notifyPower\": true,\n  \"sample\": false\n}");
  EXPECT_EQ(settings_text(kStored),
            "{\n  \"askedLoginItem\": true,\n  \"notifyPower\": false,\n  \"sample\": true\n}");
}

TEST(SaveSettings, CreatesDirectoriesAndRoundTrips) {
  const TempDir dir = zelto::testing::make_temp_dir();
  const fs::path path = dir.path / "config" / "app.id" / "settings.json";
  for (const Settings& s : {kStored, kDefaults, Settings{true, true, false}}) {
    save_settings(path, s);
    EXPECT_EQ(read_file(path), settings_text(s));
    EXPECT_EQ(load_settings(path), s);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(SaveSettings, ReplacesUnknownKeysAndKeepsMode) {
  const TempDir dir = zelto::testing::make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  write_file(path, R"({"extra": 1, "sample": true})");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  save_settings(path, kStored);
  EXPECT_EQ(read_file(path), settings_text(kStored));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SaveSettings, FailuresAreSwallowed) {
  const TempDir dir = zelto::testing::make_temp_dir();
  // A regular file where the directory should be: neither the directory nor the file can exist.
  write_file(dir.path / "blocker", "x");
  save_settings(dir.path / "blocker" / "settings.json", kStored);
  EXPECT_EQ(read_file(dir.path / "blocker"), "x");

  // A directory where the file should be is left as it is.
  fs::create_directory(dir.path / "settings.json");
  save_settings(dir.path / "settings.json", kStored);
  EXPECT_TRUE(fs::is_directory(dir.path / "settings.json"));
}

TEST(SaveSettings, NothingButARegularFileIsReplaced) {
  const TempDir dir = zelto::testing::make_temp_dir();
  const fs::path fifo = dir.path / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  save_settings(fifo, kStored);  // must neither block nor replace it
  EXPECT_TRUE(fs::is_fifo(fifo));

  const fs::path device = dir.path / "other" / "settings.json";
  fs::create_directories(device.parent_path());
  fs::create_symlink("/dev/null", device);
  save_settings(device, kStored);
  EXPECT_TRUE(fs::is_symlink(device));
  EXPECT_EQ(fs::read_symlink(device), "/dev/null");
}

TEST(SaveSettings, ALinkIsWrittenAtItsTargetAndStaysALink) {
  struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it points to
    std::string target;                                      // where the text must land
  };
  const LinkCase cases[] = {
      {"relative link", {{"settings.json", "real/settings.json"}}, "real/settings.json"},
      {"absolute link", {{"settings.json", "@/real/settings.json"}}, "real/settings.json"},
      {"chain of two links",
       {{"settings.json", "hop.json"}, {"hop.json", "real/settings.json"}},
       "real/settings.json"},
      {"dangling link: the target is created",
       {{"settings.json", "real/new.json"}},
       "real/new.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir = zelto::testing::make_temp_dir();
    fs::create_directories(dir.path / "real");
    if (c.target == "real/settings.json") write_file(dir.path / c.target, "{}");
    for (const auto& [name, to] : c.links) {
      fs::create_symlink(
          to.starts_with('@') ? fs::path(dir.path.string() + to.substr(1)) : fs::path(to),
          dir.path / name);
    }
    save_settings(dir.path / "settings.json", kStored);
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir.path / link.first));
    EXPECT_EQ(read_file(dir.path / c.target), settings_text(kStored));
    EXPECT_EQ(load_settings(dir.path / "settings.json"), kStored);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "real"), fs::directory_iterator()), 1)
        << "no temporary file beside the target";
  }
}

// The names a crashed save of an earlier version left: its pid and a counter from 0. In a PID
// namespace every start has the same pid, so they are exactly the names it would pick again.
void leave_crashed_saves(const fs::path& dir, pid_t pid, fs::file_time_type when) {
  for (int n = 0; n < 100; ++n) {
    const fs::path leftover =
        dir / ("settings.json.tmp-" + std::to_string(pid) + "-" + std::to_string(n));
    write_file(leftover, "{\"askedLoginItem\": tr");
    fs::last_write_time(leftover, when);
  }
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(SaveSettings, LeftoversOfCrashedSavesNeitherBlockASaveNorStay) {
  const TempDir dir = zelto::testing::make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  const auto now = fs::file_time_type::clock::now();
  leave_crashed_saves(dir.path, ::getpid(), now);
  save_settings(path, kStored);
  EXPECT_EQ(read_file(path), settings_text(kStored)) << "the first save after the crash is kept";
  EXPECT_EQ(names_in(dir.path).size(), 101u) << "young leftovers may be a save under way";

  // An hour later the same leftovers are stale and go with the next save; names that are not a
  // save's temporary file stay whatever their age.
  const TempDir later = zelto::testing::make_temp_dir();
  const fs::path again = later.path / "settings.json";
  leave_crashed_saves(later.path, ::getpid(), now - std::chrono::hours(1));
  const std::set<std::string> foreign = {"settings.json.bak", "settings.json.tmp-",
                                         "settings.json.tmp-a.b", "other.json.tmp-123-0",
                                         "settings.json~"};
  for (const auto& name : foreign) {
    write_file(later.path / name, "x");
    fs::last_write_time(later.path / name, now - std::chrono::hours(1));
  }
  fs::create_directory(later.path / "settings.json.tmp-dir");
  fs::last_write_time(later.path / "settings.json.tmp-dir", now - std::chrono::hours(1));
  save_settings(again, kDefaults);
  EXPECT_EQ(read_file(again), settings_text(kDefaults));
  std::set<std::string> expected = foreign;
  expected.insert({"settings.json", "settings.json.tmp-dir"});
  EXPECT_EQ(names_in(later.path), expected);
}

// Runs `work` in a child process as the unprivileged user nobody (the tests may run as root,
// for whom no permission holds), after handing `dir` to that user; the child's exit code.
int as_nobody(const fs::path& dir, const std::function<void()>& work) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0) {
    if (nobody == nullptr) return -1;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return -1;
    }
    if (::lchown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return -1;
  }
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 ||
          ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
          ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
        ::_exit(3);
      }
    }
    work();
    ::_exit(0);
  }
  int wstatus = 0;
  if (::waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

TEST(SaveSettings, PermissionsAsAnUnprivilegedUser) {
  struct PermissionCase {
    const char* name;
    fs::perms folder;
    std::optional<fs::perms> file;  // none: no file yet
    bool saved;
  };
  const auto rx = fs::perms::owner_read | fs::perms::owner_exec;
  const auto rwx = fs::perms::owner_all;
  const auto r = fs::perms::owner_read;
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  const PermissionCase cases[] = {
      {"read-only file keeps the old values", rwx, r, false},
      {"writable file in a read-only folder is written in place", rx, rw, true},
      {"read-only file in a read-only folder", rx, r, false},
      {"no file in a read-only folder: nothing is created", rx, std::nullopt, false},
      {"writable file, writable folder", rwx, rw, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir = zelto::testing::make_temp_dir();
    const fs::path folder = dir.path / "app.id";
    const fs::path path = folder / "settings.json";
    fs::create_directory(folder);
    if (c.file) {
      write_file(path, settings_text(kDefaults));
      fs::permissions(path, *c.file);
    }
    fs::permissions(folder, c.folder);
    ASSERT_EQ(as_nobody(dir.path,
                        [&] {
                          save_settings(path, kStored);
                          // What the next start reads.
                          ::_exit(load_settings(path) == (c.saved ? kStored : kDefaults) ? 0 : 1);
                        }),
              0);
    fs::permissions(folder, rwx);
    if (c.file) {
      EXPECT_EQ(read_file(path), settings_text(c.saved ? kStored : kDefaults));
      EXPECT_EQ(fs::status(path).permissions(), *c.file) << "the mode is kept";
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(names_in(folder).size(), c.file ? 1u : 0u) << "no temporary file is left";
  }
}

// A full disk mid-write: the old file must stay whole, and no partial file may remain.
TEST(SaveSettings, FailedWriteKeepsOldFile) {
  const TempDir dir = zelto::testing::make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  write_file(path, settings_text(kStored));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};  // fewer bytes than the file needs
    ::setrlimit(RLIMIT_FSIZE, &limit);
    save_settings(path, kDefaults);
    ::_exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

  EXPECT_EQ(read_file(path), settings_text(kStored));
  EXPECT_EQ(load_settings(path), kStored);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zelto
