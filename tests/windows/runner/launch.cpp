// Runs the rest of its own command line as a program and exits with that program's exit code, as
// Windows reports it. wine-run starts every test through it: a program that crashes comes back
// from wine itself with exit status 0 about one time in five (wine 8, the debugger ending it),
// which would let a crashing test pass; the exit code Windows keeps for the process is right.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  // What follows this program's own name, quoted or not, exactly as it was given.
  const wchar_t* rest = GetCommandLineW();
  bool quoted = false;
  for (; *rest != L'\0' && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest) {
    if (*rest == L'"') quoted = !quoted;
  }
  while (*rest == L' ' || *rest == L'\t') ++rest;
  std::wstring command(rest);
  if (command.empty()) {
    std::fputs("usage: wine-run-launch PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "wine-run-launch: cannot start the program (error %lu)\n", GetLastError());
    return 127;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  if (!GetExitCodeProcess(process.hProcess, &code)) code = 1;
  CloseHandle(process.hProcess);
  // Only the low byte reaches the shell: an exception code such as 0xC0000100 must not read as 0.
  if (code != 0 && (code & 0xFF) == 0) return 1;
  return static_cast<int>(code & 0xFF);
}
