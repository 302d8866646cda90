// The facilities: start at login as the Run value, the opener's rule, and what a start without
// the web view tells the user.

#include <windows.h>

#include <shellapi.h>

#include <fstream>

#include "harness.h"
#include "platform/win32/autostart.h"
#include "platform/win32/hooks.h"
#include "platform/win32/text.h"
#include "support/temp_dir.h"

namespace zelto::platform::test {
namespace {

const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value and the approval mark are stored under this same name, which is what ties the one
// to the other.
std::wstring value_name() {
  return win32::widen(app_name);
}

// Gives nullopt when the value is missing, is not a string, or does not fit the buffer. The size
// goes in as bytes, and RegGetValueW sees to the terminating null that the conversion to a wstring
// relies on.
std::optional<std::wstring> run_value() {
  wchar_t data[2048];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, run_key, value_name().c_str(), RRF_RT_REG_SZ, nullptr, data,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

// Writes twelve bytes: the given one, then eleven zeros from the initializer. RegSetKeyValueW
// creates the key if it is missing. A failed ASSERT here leaves only this helper, so the calling
// test goes on.
void mark_approval(std::uint8_t first) {
  std::uint8_t data[12] = {first};
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, approved_key, value_name().c_str(), REG_BINARY, data,
                            sizeof data),
            ERROR_SUCCESS);
}

// With null for both data and size the call reads nothing and just tells whether the value exists,
// whatever its type.
bool approval_marked() {
  return RegGetValueW(HKEY_CURRENT_USER, approved_key, value_name().c_str(), RRF_RT_ANY, nullptr,
                      nullptr, nullptr) == ERROR_SUCCESS;
}

TEST(Autostart, TheRunValueStartsTheProgramWhereverItIs) {
  // A copy of this program in a folder with spaces and letters beyond ASCII sets the entry.
  const zelto::testing::TempDir temp = zelto::testing::make_temp_dir();
  const auto dir = temp.path / L"zelto autostart \u00e9\u2713";
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directory(dir, error)) << error.message();
  const auto program = dir / L"Zelto Desktop \u00fc.exe";
  ASSERT_TRUE(std::filesystem::copy_file(self(), program, error)) << error.message();
  // The copy registers itself from its own start-up step and exits with 0, or with 3 if that
  // failed. Running the copy, not this program, is what puts the unusual path into the entry.
  const Ended set = run_copy("autostart", {}, program);
  ASSERT_EQ(set.exit_code, 0) << set.output;

  const auto command = run_value();
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, L"\"" + program.wstring() + L"\" --hidden");
  // The command line as the system splits it: the program and its one argument.
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(command->c_str(), &count);
  ASSERT_TRUE(argv);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::filesystem::path(argv[0]), program);
  EXPECT_EQ(std::wstring(argv[1]), L"--hidden");
  LocalFree(argv);
  EXPECT_EQ(autostart_registered(), true);

  // Task Manager's mark: an odd first byte disables the entry, an even one enables it.
  struct Case {
    std::uint8_t first;
    bool registered;
  };
  // The expected state flips with each case, so a result left over from the previous mark cannot
  // pass. 0x01 and 0x06 show that the lowest bit decides, not the particular values 0x02 and 0x03.
  for (const Case c : {Case{0x03, false}, Case{0x02, true}, Case{0x01, false}, Case{0x06, true}}) {
    SCOPED_TRACE(static_cast<int>(c.first));
    mark_approval(c.first);
    EXPECT_EQ(autostart_registered(), c.registered);
  }
  // Asked for again, the entry starts, whatever Task Manager said.
  mark_approval(0x03);
  // This time the call is made in this process, so the entry must change from the copy's path to
  // this program's own.
  ASSERT_TRUE(set_autostart(true));
  EXPECT_FALSE(approval_marked());
  EXPECT_EQ(autostart_registered(), true);
  EXPECT_EQ(run_value(), L"\"" + self().wstring() + L"\" --hidden");

  // Enabling has just cleared the mark, so it is set again to show that disabling removes it along
  // with the Run value.
  mark_approval(0x03);
  ASSERT_TRUE(set_autostart(false));
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(approval_marked());
  EXPECT_EQ(autostart_registered(), false);
  EXPECT_TRUE(set_autostart(false));  // nothing left to remove is no error
}

// A round trip: each argument is quoted, then split by the system, and must come back unchanged as
// the second of exactly two. Unquoted, the empty string would vanish and leave a count of 1, "two
// words" would give 3, and a backslash at the end can swallow a closing quote.
TEST(Autostart, ArgumentsAreQuotedAsTheCommandLineIsRead) {
  const std::wstring cases[] = {L"--hidden", L"two words",       L"",         L"a\"quote",
                                L"ends\\",   L"back\\\\\"slash", L"tab\there"};
  for (const std::wstring& argument : cases) {
    SCOPED_TRACE(win32::narrow(argument));
    const std::wstring command = L"\"C:\\Program Files\\z.exe\" " + win32::quote_argument(argument);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(command.c_str(), &count);
    ASSERT_TRUE(argv);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::wstring(argv[1]), argument);
    LocalFree(argv);
  }
}

TEST(Opener, OnlyTheWebAndMailGoToTheSystem) {
  // Static, so that the lambda below can reach it without a capture. It outlives the test, hence
  // the clearing before use.
  static std::vector<std::wstring> launched;
  launched.clear();
  auto& hooks = win32::hooks();
  // Kept to be put back at the end. The checks in between are EXPECTs, which do not return early,
  // so a failing case still reaches the line that restores it.
  const auto real = hooks.launch;
  hooks.launch = [](const std::wstring& uri) {
    launched.push_back(uri);
    return true;
  };
  struct Case {
    const char* uri;
    bool opened;
  };
  const Case cases[] = {
      {"https://zelto.example/dashboard", true},
      {"mailto:help@zelto.example", true},
      {"HTTPS://zelto.example/", true},
      {"http://zelto.example/", false},
      {"file:///C:/Windows/notepad.exe", false},
      {"C:\\Windows\\notepad.exe", false},
      {"notepad.exe", false},
      {"ms-settings:startupapps", false},
      {"javascript:alert(1)", false},
      {"https://zelto.example/a b", false},
      {"https://zelto.example/\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    launched.clear();
    EXPECT_EQ(open_uri(c.uri), c.opened);
    EXPECT_EQ(launched.size(), c.opened ? 1u : 0u);
    // A failed size check does not stop the test, so the emptiness is tested again before the
    // first element is read.
    if (c.opened && !launched.empty()) {
      EXPECT_EQ(launched[0], win32::widen(c.uri));
    }
  }
  hooks.launch = real;
}

// Each case runs a copy of this program from a fresh folder, so that a loader file can lie beside
// it without touching the real program. The "web-view" role prints what the user would be told,
// prefixed with "told: ", which lets both the error and the message be looked for in the output.
TEST(WebView, AStartThatNeedsAPageSaysWhatToInstallAndFails) {
  const std::wstring client =
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  struct Case {
    const char* name;
    const wchar_t* version;  // the runtime's entry, if any
    bool loader;             // WebView2Loader.dll beside the program
    const char* error;
    const char* told;
  };
  const Case cases[] = {
      {"no runtime", nullptr, false, "the Microsoft Edge WebView2 Runtime is not installed",
       "Install the Evergreen runtime from https://developer.microsoft.com/microsoft-edge/"
       "webview2/"},
      {"an uninstalled runtime's entry", L"0.0.0.0", false,
       "the Microsoft Edge WebView2 Runtime is not installed", "needs the Microsoft Edge WebView2"},
      // Registered, but its files are gone: the start says which runtime failed, and why.
      {"a runtime without its engine", L"120.0.2210.91", false,
       "is installed (120.0.2210.91), but it did not start: the runtime's "
       "EmbeddedBrowserWebView.dll is not where version 120.0.2210.91 keeps it",
       "Runtime (120.0.2210.91) did not start"},
      {"a loader beside the program that is no library", nullptr, true,
       "is installed (beside the program), but it did not start: WebView2Loader.dll beside the "
       "program cannot be loaded",
       "Repair or reinstall the Evergreen runtime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zelto::testing::TempDir dir = zelto::testing::make_temp_dir();
    const auto program = dir.path / L"zelto.exe";
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(self(), program, error)) << error.message();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the copy starts.
    if (c.loader) std::ofstream(dir.path / L"WebView2Loader.dll") << "not a library";
    if (c.version) {
      const auto bytes = static_cast<DWORD>((std::wcslen(c.version) + 1) * sizeof(wchar_t));
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, client.c_str(), L"pv", REG_SZ, c.version, bytes),
                ERROR_SUCCESS);
    }
    const Ended ended = run_copy("web-view", {}, program);
    // Done before the checks and for every case, so that no version carries over into the next
    // one. Where no entry was written the result does not matter and is ignored.
    RegDeleteKeyW(HKEY_CURRENT_USER, client.c_str());
    EXPECT_EQ(ended.exit_code, 1);
    EXPECT_NE(ended.output.find(c.error), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find(std::string("told: ") + app_name + ": "), std::string::npos)
        << ended.output;
    EXPECT_NE(ended.output.find(c.told), std::string::npos) << ended.output;
  }
}

}  // namespace
}  // namespace zelto::platform::test
