/*
 * Starts copies of the test program in a given role, collects their output and exit code, and
 * keeps the running shell's messages moving meanwhile. A copy learns its role and run from
 * environment variables set just before it is created. The run's number goes into the application
 * id and the event name, so that a run and its copies meet under the same names. Waiting
 * dispatches messages between looks at a condition, because a copy may need this very shell's
 * answer before it can end.
 */
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/win32/text.h"

namespace zelto::platform::test {
namespace {

// Never reset, so a test compares it with the count it read beforehand.
int second_start_count = 0;

// Answers a second start of the copies the tests make, which never got a window of their own.
Result<void> failing_setup() {
  return fail("setup ran");
}

}  // namespace

// In a run with process id 4242 the default name gives "test.zelto.Win32Shell.p4242", and a copy,
// told 4242 through the variable, builds the same id.
std::string app_id(const char* name) {
  const char* run = std::getenv(run_variable);
  return std::string("test.zelto.") + name + ".p" +
         (run ? std::string(run) : std::to_string(GetCurrentProcessId()));
}

Config config(const char* name) {
  Config c;
  c.app_id = app_id(name);
  c.app_name = app_name;
  c.autostart_args = {"--hidden"};
  c.scheme = "zelto-test";
  c.second_start = count_second_start;
  c.setup = failing_setup;
  return c;
}

std::wstring holder_event() {
  return L"Local\\zelto-test-holder-" + win32::widen(app_id());
}

void count_second_start() {
  ++second_start_count;
}

int second_starts() {
  return second_start_count;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Wakes at the next message, or after a while to look again.
    MsgWaitForMultipleObjects(
        0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 50)), QS_ALLINPUT);
    MSG message;
    // Empties the queue, since the wait above wakes for new input and not for messages already
    // seen and left there.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

std::filesystem::path self() {
  std::wstring path(32768, L'\0');
  // The returned length excludes the terminator, so this cuts the buffer to the path itself.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

unsigned expected_dpi() {
  const char* dpi = std::getenv("ZELTO_TEST_DPI");
  return dpi ? static_cast<unsigned>(std::atoi(dpi)) : 96u;
}

namespace {

struct Child {
  HANDLE process = nullptr;
  HANDLE output = nullptr;  // the read end of its stdout and stderr
};

Child spawn(const char* role, const Env& env, const std::filesystem::path& program) {
  const std::filesystem::path exe = program.empty() ? self() : program;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return {};
  // Both ends were created inheritable; the child must get only the write end.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  // The child inherits the environment as it is now.
  SetEnvironmentVariableW(L"ZELTO_WIN32_TEST_ROLE", win32::widen(role).c_str());
  // A copy that was itself given a run number passes it on instead of its own process id.
  if (!std::getenv(run_variable)) {
    SetEnvironmentVariableW(L"ZELTO_WIN32_TEST_RUN",
                            std::to_wstring(GetCurrentProcessId()).c_str());
  }
  for (const auto& [name, value] : env) {
    // An empty value removes the variable for the child. Afterwards the listed names are cleared
    // here, not set back to earlier values.
    SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = write;
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  PROCESS_INFORMATION info{};
  const BOOL made = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &info);
  SetEnvironmentVariableW(L"ZELTO_WIN32_TEST_ROLE", nullptr);
  for (const auto& [name, value] : env) SetEnvironmentVariableW(name.c_str(), nullptr);
  // While this process held a write end, the reader would never see the end of the output.
  CloseHandle(write);
  if (!made) {
    CloseHandle(read);
    return {};
  }
  CloseHandle(info.hThread);
  return {info.hProcess, read};
}

}  // namespace

HANDLE start_copy(const char* role, const std::filesystem::path& program) {
  const Child child = spawn(role, {}, program);
  if (child.output) CloseHandle(child.output);
  return child.process;
}

Ended run_copy(const char* role, const Env& env, const std::filesystem::path& program) {
  Ended ended;
  const Child child = spawn(role, env, program);
  if (!child.process) {
    ADD_FAILURE() << "cannot start " << role << ": error " << GetLastError();
    return ended;
  }
  // Read on a thread of its own, so that this one goes on pumping for the running shell.
  std::string output;
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(child.output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output.append(buffer, got);
    }
  });
  const bool done =
      wait_until([&] { return WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0; }, 60s);
  if (!done) {
    TerminateProcess(child.process, 99);
    WaitForSingleObject(child.process, INFINITE);
    ADD_FAILURE() << role << " did not end";
  }
  // Joined before the output is used, as the reader appends to it until the pipe closes.
  reader.join();
  DWORD code = 0;
  GetExitCodeProcess(child.process, &code);
  CloseHandle(child.process);
  CloseHandle(child.output);
  ended.exit_code = done ? static_cast<int>(code) : -1;
  ended.output = std::move(output);
  return ended;
}

}  // namespace zelto::platform::test
