// The test binary is the running shell: setup() starts the tests on the UI thread, and the
// process ends with their result. Started again with ZELTO_PLATFORM_TEST_ROLE it plays another
// copy of the program for the tests of start-up.

#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zelto::platform {
std::vector<PageFile> test_pages();  // the embedded pages/

namespace {
int second_start_count = 0;
}  // namespace

int test::second_starts() {
  return second_start_count;
}
}  // namespace zelto::platform

namespace {

using namespace zelto::platform;

Config config() {
  Config c;
  c.app_id = test::app_id;
  c.scheme = test::scheme;
  c.content_security_policy = test::policy;
  c.files = test_pages();
  // Files whose bytes do not decompress: not Brotli at all, and a stream cut short.
  static const std::string cut(c.files[0].brotli.substr(0, c.files[0].brotli.size() / 2));
  c.files.push_back({"broken/garbage.html", "text/html; charset=utf-8", "not brotli at all"});
  c.files.push_back({"broken/cut.html", "text/html; charset=utf-8", cut});
  c.windows = {
      {.label = test::bridge_window,
       .title = "bridge",
       .url = test::local("pages/bridge.html"),
       .bridge = true},
      {.label = test::plain_window, .title = "plain", .url = test::local("pages/plain.html")},
  };
  zelto::shell_test::script_commands(c);
  c.second_start = [] { ++second_start_count; };
  return c;
}

// Another copy of the program: "second" while the tests run, "failing-setup" on its own id.
int play(std::string_view role) {
  Config c = config();
  c.windows[0].visible = true;
  c.setup = [] { return zelto::Result<void>(zelto::fail("setup ran")); };
  if (role == "failing-setup") {
    c.app_id = "test.zelto.FailingSetup";
    c.setup = [] { return zelto::Result<void>(zelto::fail("the setup says no")); };
  }
  const RunResult result = run(c);
  if (result.error) std::fprintf(stderr, "%s\n", result.error->c_str());
  return result.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* role = std::getenv("ZELTO_PLATFORM_TEST_ROLE")) return play(role);
  testing::InitGoogleTest(&argc, argv);
  return zelto::shell_test::run(config(), [] { return RUN_ALL_TESTS(); });
}
