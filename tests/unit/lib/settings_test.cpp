#include "lib/settings.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zelto {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "zelto-settings-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.bytes);
    EXPECT_EQ(load_settings(path), c.expected);
    EXPECT_EQ(read_file(path), c.bytes) << "load_settings must not write";
  }
}

TEST(LoadSettings, MissingOrUnreadableGivesDefaults) {
  TempDir dir;
  EXPECT_EQ(load_settings(dir.path() / "settings.json"), kDefaults);
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));
  EXPECT_EQ(load_settings(dir.path()), kDefaults) << "a directory in the file's place";
}

TEST(SaveSettings, ExactText) {
  EXPECT_EQ(settings_text(kDefaults),
            "{\n  \"askedLoginItem\": false,\n  \"notifyPower\": true,\n  \"sample\": false\n}");
  EXPECT_EQ(settings_text(kStored),
            "{\n  \"askedLoginItem\": true,\n  \"notifyPower\": false,\n  \"sample\": true\n}");
}

TEST(SaveSettings, CreatesDirectoriesAndRoundTrips) {
  TempDir dir;
  const fs::path path = dir.path() / "config" / "app.id" / "settings.json";
  for (const Settings& s : {kStored, kDefaults, Settings{true, true, false}}) {
    save_settings(path, s);
    EXPECT_EQ(read_file(path), settings_text(s));
    EXPECT_EQ(load_settings(path), s);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(SaveSettings, ReplacesUnknownKeysAndKeepsMode) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  write_file(path, R"({"extra": 1, "sample": true})");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  save_settings(path, kStored);
  EXPECT_EQ(read_file(path), settings_text(kStored));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SaveSettings, FailuresAreSwallowed) {
  TempDir dir;
  // A regular file where the directory should be: neither the directory nor the file can exist.
  write_file(dir.path() / "blocker", "x");
  save_settings(dir.path() / "blocker" / "settings.json", kStored);
  EXPECT_EQ(read_file(dir.path() / "blocker"), "x");

  // A directory where the file should be is left as it is.
  fs::create_directory(dir.path() / "settings.json");
  save_settings(dir.path() / "settings.json", kStored);
  EXPECT_TRUE(fs::is_directory(dir.path() / "settings.json"));
}

// A full disk mid-write: the old file must stay whole, and no partial file may remain.
TEST(SaveSettings, FailedWriteKeepsOldFile) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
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
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zelto
