// The test program is the running shell: setup() starts the tests on the UI thread, and the
// process ends with their result. Started again with ZELTO_WIN32_TEST_ROLE it plays another copy
// of the program for the tests of start-up.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "harness.h"
#include "platform/win32/hooks.h"
#include "platform/win32/text.h"

namespace {

using namespace zelto::platform;

// Another copy of the program.
int play(std::string_view role) {
  Config c = test::config();
  // A copy of the run's own program, or one of its own id.
  const auto own = [&](const char* name) { c.app_id = test::app_id(name); };
  WindowSpec visible;
  visible.label = "second";
  visible.visible = true;
  c.windows = {visible};
  if (role == "failing-setup") {
    own("FailingSetup");
    c.setup = [] { return zelto::Result<void>(zelto::fail("the setup says no")); };
  } else if (role == "holder" || role == "unanswered") {
    // One that holds the guard and never takes a hand-over: its start-up step does not end.
    own("Unanswered");
    c.setup = [] {
      const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, test::holder_event().c_str());
      if (ready) SetEvent(ready);
      Sleep(INFINITE);
      return zelto::Result<void>();
    };
  } else if (role == "web-view") {
    // A window at a page needs the web view; what the user is told goes to the output instead.
    own("WebView");
    WindowSpec page;
    page.label = "page";
    page.url = "zelto-test://localhost/page.html";
    c.windows = {page};
    win32::hooks().tell_user = [](const std::wstring& title, const std::wstring& text) {
      std::fprintf(stdout, "told: %s: %s\n", win32::narrow(title).c_str(),
                   win32::narrow(text).c_str());
    };
  } else if (role == "autostart") {
    own("Autostart");
    c.setup = [] {
      const zelto::Result<void> set = set_autostart(true);
      if (!set) std::fprintf(stderr, "%s\n", set.error().message.c_str());
      zelto::platform::exit(set ? 0 : 3);
      return zelto::Result<void>();
    };
  }
  const RunResult result = run(c);
  if (result.error) std::fprintf(stderr, "%s\n", result.error->c_str());
  std::fflush(stdout);
  return result.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* role = std::getenv(test::role_variable)) return play(role);
  testing::InitGoogleTest(&argc, argv);
  Config c = test::config();
  c.setup = [] {
    post([] { zelto::platform::exit(RUN_ALL_TESTS()); });
    return zelto::Result<void>();
  };
  const RunResult result = run(c);
  std::fprintf(stderr, "the shell ended before the tests: %s\n",
               result.error.value_or("no error").c_str());
  return 1;
}
