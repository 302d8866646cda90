// Start-up as a second copy of the program sees it: it hands over to the running one and ends,
// and a failing start-up step ends a first copy with its message.

#include <gio/gunixsocketaddress.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "support/temp_dir.h"

namespace zelto::platform::test {
namespace {

struct Ended {
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

using Env = std::vector<std::pair<const char*, std::string>>;  // an empty value unsets

// Runs this test binary again in `role` (main.cpp) with `env` changed, iterating the main loop
// meanwhile.
Ended run_copy(const char* role, const Env& env = {}) {
  Ended ended;
  const gobject::Handle<GSubprocessLauncher> launcher{
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_MERGE))};
  g_subprocess_launcher_setenv(launcher.get(), "ZELTO_PLATFORM_TEST_ROLE", role, TRUE);
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      g_subprocess_launcher_unsetenv(launcher.get(), name);
    } else {
      g_subprocess_launcher_setenv(launcher.get(), name, value.c_str(), TRUE);
    }
  }
  gobject::Handle<GError> error;
  const gobject::Handle<GSubprocess> copy{
      g_subprocess_launcher_spawn(launcher.get(), error.out(), "/proc/self/exe", nullptr)};
  if (!copy) {
    ADD_FAILURE() << error->message;
    return ended;
  }
  struct Done {
    bool done = false;
    std::string output;
  } done;
  g_subprocess_communicate_utf8_async(
      copy.get(), nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* d = static_cast<Done*>(data);
        gobject::Handle<char> out;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, out.out(), nullptr,
                                             nullptr);
        d->output = out ? out.get() : "";
        d->done = true;
      },
      &done);
  if (!wait_until([&] { return done.done; })) {
    g_subprocess_force_exit(copy.get());
    wait_until([&] { return done.done; });
    ADD_FAILURE() << role << " did not end";
    return ended;
  }
  ended.output = done.output;
  if (g_subprocess_get_if_exited(copy.get())) {
    ended.exit_code = g_subprocess_get_exit_status(copy.get());
  }
  return ended;
}

TEST(Instance, ASecondStartHandsOverToTheRunningCopyAndEnds) {
  // A bus that is gone: its socket file is left, nothing listens on it.
  const zelto::testing::TempDir dir = zelto::testing::make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  const std::string dead = (dir.path / "bus").string();
  {
    const gobject::Handle<GSocketAddress> address{g_unix_socket_address_new(dead.c_str())};
    const gobject::Handle<GSocket> socket{g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr)};
    ASSERT_TRUE(socket && g_socket_bind(socket.get(), address.get(), FALSE, nullptr));
  }
  const std::string no_bus = "unix:path=" + dead;
  struct Case {
    const char* name;
    Env env;
  };
  const Case cases[] = {
      {"with the session bus and the display", {}},
      // Then only the per-user lock and its socket can find the running copy.
      {"without a session bus", {{"DBUS_SESSION_BUS_ADDRESS", no_bus}}},
      // It must hand over before it would need a display.
      {"without a display", {{"DISPLAY", ""}}},
      {"without either", {{"DBUS_SESSION_BUS_ADDRESS", no_bus}, {"DISPLAY", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = second_starts();
    const auto windows_before = g_list_length(gtk_window_list_toplevels());
    // The second copy's own setup would fail it, and its window would be visible.
    const Ended second = run_copy("second", c.env);
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_TRUE(wait_until([&] { return second_starts() == before + 1; }));
    EXPECT_EQ(g_list_length(gtk_window_list_toplevels()), windows_before);
  }
}

TEST(Instance, AFailingStartUpStepEndsTheProgramWithItsMessage) {
  const Ended first = run_copy("failing-setup");
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_NE(first.output.find("the setup says no"), std::string::npos) << first.output;
}

TEST(Instance, AnInvalidApplicationIdIsAnErrorBeforeAnythingStarts) {
  Config config;
  config.app_id = "not an id";
  config.scheme = scheme;
  const RunResult result = run(config);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.error, "\"not an id\" is not a valid application id");
}

}  // namespace
}  // namespace zelto::platform::test
