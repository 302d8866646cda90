#pragma once

// The Win32 shell's tests run on its UI thread, inside the running shell: they drive it through
// platform.h and look at the result through Win32 itself, pumping messages while they wait.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/access.h"

namespace zelto::platform::test {

using namespace std::chrono_literals;

// "test.zelto.<name>.p<pid>", the pid the test run's, which the copies it starts are told: two
// runs at once each guard their own, and neither takes the other's hand-over for a pass.
std::string app_id(const char* name = "Win32Shell");
// As the start-at-login entry is named: not ASCII, so that its round trip shows.
constexpr const char* app_name = "Zelto Test \xE2\x9C\x93";
constexpr const char* role_variable = "ZELTO_WIN32_TEST_ROLE";
constexpr const char* run_variable = "ZELTO_WIN32_TEST_RUN";

// The shell's configuration for the tests and for the copies they start, with app_id(name).
Config config(const char* name = "Win32Shell");

// What the copy that holds the guard without taking hand-overs sets once it holds it.
std::wstring holder_event();

// The program's second_start: counts, for the tests of start-up.
void count_second_start();
int second_starts();

// Pumps messages until `done` holds; false after `timeout` (a hung test, not a slow one).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// A copy of this program run in `role` (main.cpp), messages pumped meanwhile.
struct Ended {
  int exit_code = -1;
  std::string output;  // stdout and stderr
};
using Env = std::vector<std::pair<std::wstring, std::wstring>>;
Ended run_copy(const char* role, const Env& env = {}, const std::filesystem::path& program = {});
// Starts it without waiting; the caller ends it.
HANDLE start_copy(const char* role, const std::filesystem::path& program = {});

// This test program's own file.
std::filesystem::path self();

// The DPI this run was set up for (ZELTO_TEST_DPI, 96 unless set).
unsigned expected_dpi();

}  // namespace zelto::platform::test
