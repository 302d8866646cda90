#include "platform/win32/instance.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/text.h"

namespace zelto::platform {
namespace win32 {
namespace {

// What a second start sends in WM_COPYDATA; anything else is not a hand-over.
constexpr ULONG_PTR kHandOverTag = 0x5A53'5331;  // "ZSS1"

// The user's SID as text: the objects of the guard are the user's alone.
std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::wstring sid;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

// The hand-over window: its class is the application's id, its name the user's.
std::wstring window_class(const std::string& app_id) {
  return widen(app_id);
}

std::wstring window_name(const std::wstring& sid) {
  return L"instance " + sid;
}

std::function<void()>* second_start_handler = nullptr;  // UI thread

LRESULT CALLBACK hand_over_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!data || data->dwData != kHandOverTag) return FALSE;
    // Answered at once; the dashboard opens after, so the second start does not wait for it.
    if (second_start_handler) post(*second_start_handler);
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

Result<Claim> claim_instance(const std::string& app_id, std::chrono::milliseconds patience) {
  const std::wstring sid = user_sid();
  if (sid.empty()) return Claim{true};
  const std::wstring name = L"Local\\" + widen(app_id) + L"-" + sid;
  // Held, never closed, for the life of the process.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex) return Claim{true};
  if (GetLastError() != ERROR_ALREADY_EXISTS) return Claim{true};
  CloseHandle(mutex);

  // The running copy makes its window once it has started; until then this start waits.
  const std::wstring cls = window_class(app_id);
  const std::wstring title = window_name(sid);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (HWND running = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), title.c_str())) {
      COPYDATASTRUCT data{kHandOverTag, 0, nullptr};
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                              SMTO_ABORTIFHUNG | SMTO_BLOCK, static_cast<UINT>(left.count()),
                              &answer) &&
          answer == TRUE) {
        return Claim{false};
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail("the running copy of the program did not take the start over");
}

void serve_second_starts(const std::string& app_id, std::function<void()> on_second_start) {
  static const std::wstring cls = window_class(app_id);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = hand_over_proc;
  wc.hInstance = instance;
  wc.lpszClassName = cls.c_str();
  if (!RegisterClassExW(&wc)) return;
  second_start_handler = new std::function<void()>(std::move(on_second_start));
  // A second start then finds none and reports that it could not hand over.
  CreateWindowExW(0, cls.c_str(), window_name(user_sid()).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                  nullptr, instance, nullptr);
}

}  // namespace win32
}  // namespace zelto::platform
