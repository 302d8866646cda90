// The settings file and folder on Windows: wide names, the replace, files that may not be
// replaced, and the roaming application-data folder.

#include "lib/settings.h"

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lib/app.h"
#include "settings_test.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

namespace zelto {
namespace {

using namespace settings_test;

// Owns a Win32 handle and closes it at the end of its scope. Copying is deleted because two copies
// would close the same handle twice; that also leaves no move, so an optional has to build it in
// place with emplace. INVALID_HANDLE_VALUE, which CreateFileW and CreateNamedPipeW return on
// failure, is not closed.
struct Handle {
  HANDLE handle;
  explicit Handle(HANDLE h) : handle(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// On failure this is INVALID_FILE_ATTRIBUTES, which has all bits set. A test for a single flag
// therefore means something only once the file is known to exist.
DWORD attributes_of(const fs::path& path) {
  return ::GetFileAttributesW(path.c_str());
}

TEST(SettingsWindows, FoldersWithNamesBeyondTheAnsiCodePage) {
  // The last name starts with a character beyond U+FFFF, which takes two UTF-16 units. The char8_t
  // type makes fs::path read the names as UTF-8, not in the ANSI code page.
  const char8_t* const names[] = {u8"caf\u00e9", u8"\u8a2d\u5b9a", u8"\u0417\u0435\u043b\u044c",
                                  u8"\U0001F50B power"};
  for (const char8_t* name : names) {
    const TempDir dir = make_temp_dir();
    const fs::path folder = dir.path / fs::path(name);
    const fs::path path = folder / L"app.zelto.ZeltoDesktop" / L"settings.json";
    // A stream does not take char8_t text in C++20, so the trace gives the length of the path in
    // bytes.
    SCOPED_TRACE(folder.u8string().size());
    for (const Settings& s : {kStored, kDefaults}) {
      save_settings(path, s);
      EXPECT_EQ(read_file(path), settings_text(s));
      EXPECT_EQ(load_settings(path), s);
    }
    // Exactly the wide name, not a copy spelled through a code page beside it.
    EXPECT_EQ(names_in(dir.path), std::set<fs::path>{fs::path(name)});
    EXPECT_EQ(names_in(path.parent_path()), std::set<fs::path>{L"settings.json"});
  }
}

TEST(SettingsWindows, AReplaceKeepsTheOldFilesAttributes) {
  const TempDir dir = make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  // The old file has a key the program does not know. The exact comparison below shows that the
  // save drops it: the attributes carry over, the old content does not.
  write_file(path, R"({"extra": 1, "sample": true})");
  ASSERT_NE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  save_settings(path, kStored);
  EXPECT_EQ(read_file(path), settings_text(kStored));
  EXPECT_NE(attributes_of(path) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(names_in(dir.path), std::set<fs::path>{L"settings.json"});
}

// What stands in the way of a save, and whether the save lands anyway.
struct BlockedCase {
  const char* name;
  std::function<void(const fs::path& file)> block;    // before the save
  std::function<void(const fs::path& file)> unblock;  // after it
};

TEST(SettingsWindows, AFileThatMayNotBeReplacedKeepsItsContent) {
  // Shared by the two lambdas of the second case: block fills it and unblock empties it, so the
  // file stays open during the save.
  std::optional<Handle> held;
  const BlockedCase cases[] = {
      {"read-only",
       [](const fs::path& file) {
         ASSERT_NE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY), 0);
       },
       [](const fs::path& file) {
         EXPECT_NE(attributes_of(file) & FILE_ATTRIBUTE_READONLY, 0u) << "still read-only";
         ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
       }},
      // Another program holds it open and lets others read it only: the temporary file is
      // written, the replace fails, the old file stays whole.
      {"held open by another program",
       [&](const fs::path& file) {
         held.emplace(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
         ASSERT_NE(held->handle, INVALID_HANDLE_VALUE);
       },
       [&](const fs::path&) { held.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that nothing one case leaves can show up in the next.
    const TempDir dir = make_temp_dir();
    const fs::path path = dir.path / "settings.json";
    write_file(path, settings_text(kStored));
    c.block(path);
    save_settings(path, kDefaults);
    // Has to come before the folder is removed: the open handle does not share deletion, and the
    // read-only flag is cleared here too.
    c.unblock(path);
    EXPECT_EQ(read_file(path), settings_text(kStored));
    EXPECT_EQ(load_settings(path), kStored) << "the old values come back at the next start";
    EXPECT_EQ(names_in(dir.path), std::set<fs::path>{L"settings.json"}) << "no temporary file";
  }
}

TEST(SettingsWindows, OnlyAFileOnDiskOfSaneSizeIsRead) {
  const TempDir dir = make_temp_dir();
  const std::string stored = settings_text(kStored);
  const fs::path big = dir.path / "big.json";
  // Spaces after the value are valid JSON, so only the size can be the reason for the defaults.
  // The limit is 1 << 20 = 1048576 bytes; a file of exactly that size, below, still loads.
  write_file(big, stored + std::string((1 << 20) + 1, ' '));
  EXPECT_EQ(load_settings(big), kDefaults);
  const fs::path fits = dir.path / "fits.json";
  write_file(fits, stored + std::string((1 << 20) - stored.size(), ' '));
  EXPECT_EQ(load_settings(fits), kStored);

  EXPECT_EQ(load_settings(L"\\\\.\\NUL"), kDefaults);
  // A pipe would block a reader that waits for its writer.
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\zelto-settings-" + std::to_wstring(::GetCurrentProcessId());
  // The process id in the name keeps test runs at the same time apart. Nothing is written to the
  // pipe, so a loader that tried to read from it would hang here.
  const Handle pipe(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_NE(pipe.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(load_settings(pipe_name), kDefaults);
}

TEST(SettingsWindows, ALinkIsWrittenAtItsTargetAndStaysALink) {
  const TempDir dir = make_temp_dir();
  fs::create_directories(dir.path / "real");
  // The target is in a folder of its own, so a temporary file made beside it can be told from one
  // made beside the link.
  const fs::path real = dir.path / "real" / "settings.json";
  write_file(real, "{}");
  const fs::path link = dir.path / "settings.json";
  // Windows may refuse this to a user without the right to make links, so a failure skips the
  // test.
  if (::CreateSymbolicLinkW(link.c_str(), real.c_str(), 0) == 0) {
    GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
  }
  // wine 8 answers success and makes nothing.
  const DWORD made = attributes_of(link);
  // The invalid value is tested first because its set bits include the reparse point flag.
  if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "symbolic links are not made here";
  }
  save_settings(link, kStored);
  EXPECT_NE(attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the link stays";
  EXPECT_EQ(read_file(real), settings_text(kStored));
  EXPECT_EQ(names_in(real.parent_path()).size(), 1u) << "no temporary file beside the target";
}

TEST(SettingsWindows, SettingsPathIsInTheRoamingApplicationDataFolder) {
  const auto path = settings_path();
  ASSERT_TRUE(path);
  PWSTR roaming = nullptr;
  ASSERT_TRUE(SUCCEEDED(
      ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming)));
  // fs::path copies the text, so the buffer the shell allocated can be freed right after.
  const fs::path expected = fs::path(roaming) / L"app.zelto.ZeltoDesktop" / L"settings.json";
  ::CoTaskMemFree(roaming);
  EXPECT_EQ(*path, expected);
  // The same folder as %APPDATA%.
  const wchar_t* appdata = ::_wgetenv(L"APPDATA");
  ASSERT_NE(appdata, nullptr);
  // Two steps up from settings.json is the roaming folder itself. The comparison is by folder, not
  // by spelling.
  EXPECT_TRUE(fs::equivalent(path->parent_path().parent_path(), appdata));
}

}  // namespace
}  // namespace zelto
