/*
 * Holds the replaceable calls to the system, with the real ones as defaults, and finds the path of
 * the running executable.
 */
#include "platform/win32/hooks.h"

#include <windows.h>

#include <shellapi.h>

namespace zelto::platform::win32 {
namespace {

bool shell_launch(const std::wstring& uri) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a number above 32, not as a real handle.
  return result > 32;
}

void message_box(const std::wstring& title, const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

Hooks& hooks() {
  static Hooks h{shell_launch, message_box};
  return h;
}

std::filesystem::path program_file() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A cut path returns the full buffer size: with 260 units, 259 is whole, while 260 means
    // another try with 520.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: a long path
  }
}

}  // namespace zelto::platform::win32
