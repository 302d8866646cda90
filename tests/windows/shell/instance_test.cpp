// Start-up as a second copy of the program sees it: it hands over to the running one and ends;
// one that finds nobody to take it ends with an error, and a failing start-up step ends a first
// copy with its message.

#include "harness.h"

namespace zelto::platform::test {
namespace {

int top_level_windows_of_this_process() {
  int count = 0;
  EnumWindows(
      [](HWND window, LPARAM data) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == GetCurrentProcessId()) ++*reinterpret_cast<int*>(data);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST(Instance, ASecondStartHandsOverToTheRunningCopyAndEnds) {
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    const int before = second_starts();
    const int windows_before = top_level_windows_of_this_process();
    // The second copy's own setup would fail it, and its window would be visible.
    const Ended second = run_copy("second");
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_EQ(second.output, "");
    EXPECT_TRUE(wait_until([&] { return second_starts() == before + 1; }));
    EXPECT_EQ(top_level_windows_of_this_process(), windows_before);
  }
}

TEST(Instance, ASecondStartThatNobodyTakesEndsWithAnError) {
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, holder_event().c_str());
  ASSERT_TRUE(ready);
  const HANDLE holder = start_copy("holder");
  ASSERT_TRUE(holder);
  ASSERT_TRUE(wait_until([&] { return WaitForSingleObject(ready, 0) == WAIT_OBJECT_0; }));
  const Ended second = run_copy("unanswered");
  TerminateProcess(holder, 0);
  WaitForSingleObject(holder, INFINITE);
  CloseHandle(holder);
  CloseHandle(ready);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.output.find("did not take the start over"), std::string::npos) << second.output;
}

TEST(Instance, AFailingStartUpStepEndsTheProgramWithItsMessage) {
  const Ended first = run_copy("failing-setup");
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_NE(first.output.find("the setup says no"), std::string::npos) << first.output;
}

TEST(Instance, AnInvalidApplicationIdOrSchemeIsAnErrorBeforeAnythingStarts) {
  struct Case {
    const char* id;
    const char* scheme;
    const char* error;
  };
  const Case cases[] = {
      {"not an id", "zelto-test", "\"not an id\" is not a valid application id"},
      {"nodots", "zelto-test", "\"nodots\" is not a valid application id"},
      {"back\\slash.id", "zelto-test", "\"back\\slash.id\" is not a valid application id"},
      {"test.zelto.Other", "Not:a scheme",
       "\"Not:a scheme\" is not a scheme for the built-in pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Config other = config();
    other.app_id = c.id;
    other.scheme = c.scheme;
    const RunResult result = run(other);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.error, c.error);
  }
}

}  // namespace
}  // namespace zelto::platform::test
