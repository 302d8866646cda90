/*
 * Checks how the settings record is read from and written to disk, with real files in temporary
 * folders. A load has to give a record for whatever it finds, and bad input has to give the
 * defaults as a whole, not the fields read before the fault. Saves are checked by their exact
 * text, by loading them again, and by the names left in the folder. kDefaults and kStored differ
 * in all three fields, so a record that mixes the two equals neither.
 */
#include "lib/settings.h"

#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "settings_test.h"

namespace zelto {
namespace {

using namespace settings_test;

// The bytes are a std::string, not a C string, because some cases hold a NUL in the middle or at
// the end. Such cases use the s literal, which keeps the full length; a plain literal would stop
// at the NUL.
struct LoadCase {
  const char* name;
  std::string bytes;
  Settings expected;
};

// Many of the malformed cases put a valid "askedLoginItem": true ahead of the fault. The default
// there is false, so a loader that kept what it had read would give {true, true, false} and fail.
TEST(LoadSettings, FileContents) {
  using namespace std::string_literals;
  // Expected values follow the field order: asked_login_item, notify_power, sample. A field the
  // input does not mention keeps its default, so {"sample": true} gives {false, true, true}, and
  // [true, false] fills the first two fields and leaves sample false.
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
  const TempDir dir = make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so each write has to replace the whole text of the case before.
    write_file(path, c.bytes);
    EXPECT_EQ(load_settings(path), c.expected);
    // A rejected file also keeps its bytes: loading neither repairs it nor resets it to the
    // defaults.
    EXPECT_EQ(read_file(path), c.bytes) << "load_settings must not write";
  }
}

TEST(LoadSettings, MissingOrUnreadableGivesDefaults) {
  const TempDir dir = make_temp_dir();
  EXPECT_EQ(load_settings(dir.path / "settings.json"), kDefaults);
  // Reading alone must not create the file.
  EXPECT_FALSE(fs::exists(dir.path / "settings.json"));
  EXPECT_EQ(load_settings(dir.path), kDefaults) << "a directory in the file's place";
}

TEST(SaveSettings, ExactText) {
  EXPECT_EQ(settings_text(kDefaults),
            "{\n  \"askedLoginItem\": false,\n  \"notifyPower\": true,\n  \"sample\": false\n}");
  // This is byte for byte the first case of LoadSettings, so the text written is also known to
  // load. A change of format has to touch both places.
  EXPECT_EQ(settings_text(kStored),
            "{\n  \"askedLoginItem\": true,\n  \"notifyPower\": false,\n  \"sample\": true\n}");
}

TEST(SaveSettings, CreatesDirectoriesAndRoundTrips) {
  const TempDir dir = make_temp_dir();
  // Neither "config" nor "app.id" exists yet, so the first save has to make two levels of folders.
  const fs::path path = dir.path / "config" / "app.id" / "settings.json";
  // The first save creates the file and the next two replace it. The third record differs from the
  // second in asked_login_item only.
  for (const Settings& s : {kStored, kDefaults, Settings{true, true, false}}) {
    save_settings(path, s);
    EXPECT_EQ(read_file(path), settings_text(s));
    EXPECT_EQ(load_settings(path), s);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(SaveSettings, FailuresAreSwallowed) {
  const TempDir dir = make_temp_dir();
  // A regular file where the directory should be: neither the directory nor the file can exist.
  write_file(dir.path / "blocker", "x");
  // The call itself is part of the check: an exception from it would fail the test.
  save_settings(dir.path / "blocker" / "settings.json", kStored);
  EXPECT_EQ(read_file(dir.path / "blocker"), "x");

  // A directory where the file should be is left as it is.
  fs::create_directory(dir.path / "settings.json");
  save_settings(dir.path / "settings.json", kStored);
  EXPECT_TRUE(fs::is_directory(dir.path / "settings.json"));
}

// The names a crashed save of an earlier version left: its pid and a counter from 0. In a PID
// namespace every start has the same pid, so they are exactly the names it would pick again.
void leave_crashed_saves(const fs::path& dir, pid_t pid, fs::file_time_type when) {
  for (int n = 0; n < 100; ++n) {
    const fs::path leftover =
        dir / ("settings.json.tmp-" + std::to_string(pid) + "-" + std::to_string(n));
    // The text stops inside the word true, so a leftover taken for the settings would load as the
    // defaults, not as kStored.
    write_file(leftover, "{\"askedLoginItem\": tr");
    // The time is set after the write, since writing would set it to the present again.
    fs::last_write_time(leftover, when);
  }
}

TEST(SaveSettings, LeftoversOfCrashedSavesNeitherBlockASaveNorStay) {
  const TempDir dir = make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  const auto now = fs::file_time_type::clock::now();
  leave_crashed_saves(dir.path, ::getpid(), now);
  // The 100 names with this pid and the counters 0 to 99 are taken, and the save still has to
  // land.
  save_settings(path, kStored);
  EXPECT_EQ(read_file(path), settings_text(kStored)) << "the first save after the crash is kept";
  // 100 leftovers and settings.json itself make 101.
  EXPECT_EQ(names_in(dir.path).size(), 101u) << "young leftovers may be a save under way";

  // An hour later the same leftovers are stale and go with the next save; names that are not a
  // save's temporary file stay whatever their age.
  const TempDir later = make_temp_dir();
  const fs::path again = later.path / "settings.json";
  leave_crashed_saves(later.path, ::getpid(), now - std::chrono::hours(1));
  // Near misses of a temporary name: another ending, nothing after "tmp-", a dot in the last part,
  // another file's name in front.
  const std::set<fs::path> foreign = {"settings.json.bak", "settings.json.tmp-",
                                      "settings.json.tmp-a.b", "other.json.tmp-123-0",
                                      "settings.json~"};
  for (const auto& name : foreign) {
    write_file(later.path / name, "x");
    fs::last_write_time(later.path / name, now - std::chrono::hours(1));
  }
  // The name starts as a temporary file's does, but it belongs to a folder, which the clean-up has
  // to leave alone.
  fs::create_directory(later.path / "settings.json.tmp-dir");
  // Windows' C runtime cannot date a folder; a young one is kept all the more.
  std::error_code undatable;
  fs::last_write_time(later.path / "settings.json.tmp-dir", now - std::chrono::hours(1), undatable);
  save_settings(again, kDefaults);
  EXPECT_EQ(read_file(again), settings_text(kDefaults));
  // The whole set is compared, so one stale leftover still there fails the test just as a missing
  // foreign file does.
  std::set<fs::path> expected = foreign;
  expected.insert({"settings.json", "settings.json.tmp-dir"});
  EXPECT_EQ(names_in(later.path), expected);
}

}  // namespace
}  // namespace zelto
