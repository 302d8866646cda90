// Start-up as a second copy of the program sees it: it hands over to the running one and ends,
// and a failing start-up step ends a first copy with its message.

#include "harness.h"

namespace zelto::platform::test {
namespace {

struct Ended {
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

// Runs this test binary again in `role` (main.cpp), iterating the main loop meanwhile.
Ended run_copy(const char* role) {
  Ended ended;
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
  g_subprocess_launcher_setenv(launcher, "ZELTO_PLATFORM_TEST_ROLE", role, TRUE);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) copy =
      g_subprocess_launcher_spawn(launcher, &error, "/proc/self/exe", nullptr);
  if (!copy) {
    ADD_FAILURE() << error->message;
    return ended;
  }
  struct Done {
    bool done = false;
    std::string output;
  } done;
  g_subprocess_communicate_utf8_async(
      copy, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* d = static_cast<Done*>(data);
        g_autofree char* out = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr);
        d->output = out ? out : "";
        d->done = true;
      },
      &done);
  if (!wait_until([&] { return done.done; })) {
    g_subprocess_force_exit(copy);
    wait_until([&] { return done.done; });
    ADD_FAILURE() << role << " did not end";
    return ended;
  }
  ended.output = done.output;
  if (g_subprocess_get_if_exited(copy)) ended.exit_code = g_subprocess_get_exit_status(copy);
  return ended;
}

TEST(Instance, ASecondStartHandsOverToTheRunningCopyAndEnds) {
  const int before = second_starts();
  const auto windows_before = g_list_length(gtk_window_list_toplevels());
  // The second copy's own setup would fail it, and its window would be visible.
  const Ended second = run_copy("second");
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_TRUE(wait_until([&] { return second_starts() == before + 1; }));
  EXPECT_EQ(g_list_length(gtk_window_list_toplevels()), windows_before);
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
