// Start-up, the message loop and the hand-over between threads.

#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/instance.h"
#include "platform/win32/state.h"
#include "platform/win32/toplevels.h"
#include "platform/win32/tray.h"
#include "platform/win32/web_view.h"

namespace zelto::platform {
namespace win32 {
namespace {

// The thread that runs the message loop; unset before run() and after the loop ended.
std::atomic<std::thread::id> ui_thread;

// How long a second start waits for the running copy to take its hand-over.
constexpr std::chrono::seconds kHandOverPatience{10};

// Work posted for the UI thread, in the order posted. The message that wakes the loop for it
// carries nothing: whoever else can post to the window cannot hand it anything to run.
std::mutex posted_mutex;
std::deque<std::function<void()>> posted;  // under posted_mutex
std::atomic<HWND> post_window = nullptr;
constexpr UINT kWake = WM_APP;

void wake() {
  if (const HWND window = post_window.load()) PostMessageW(window, kWake, 0, 0);
}

void run_posted() {
  for (;;) {
    std::function<void()> work;
    {
      const std::lock_guard lock(posted_mutex);
      if (posted.empty()) return;
      work = std::move(posted.front());
      posted.pop_front();
    }
    guarded(work);
  }
}

LRESULT CALLBACK post_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWake) {
    run_posted();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A message-only window: modal loops (menus, message boxes, a window being moved) dispatch its
// messages too, which a thread message would miss.
bool make_post_window(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = post_proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"zelto-posted-work";
  if (!RegisterClassExW(&wc)) return false;
  const HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, instance, nullptr);
  if (!window) return false;
  post_window = window;
  wake();  // for work posted before the loop
  return true;
}

// Letters, digits, "_" and "-" in dot-separated elements, the first not starting with a digit:
// the id names the guard's objects and window class as it stands.
bool valid_app_id(std::string_view id) {
  if (id.empty() || id.size() > 255 || id.find('.') == std::string_view::npos) return false;
  bool element_start = true;
  for (const char c : id) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    const bool digit = c >= '0' && c <= '9';
    if (c == '.') {
      if (element_start) return false;
      element_start = true;
      continue;
    }
    if (!letter && !digit) return false;
    if (element_start && digit) return false;
    element_start = false;
  }
  return !element_start;
}

// The scheme goes into page scripts as it stands: letters, digits, "+", "-" and ".".
bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || scheme[0] < 'a' || scheme[0] > 'z') return false;
  for (const char c : scheme) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Result<void> build_shell(Shell& s) {
  for (const WindowSpec& spec : s.config.windows) {
    if (needs_page(spec)) return fail(refuse_without_web_view());
  }
  for (const WindowSpec& spec : s.config.windows) {
    if (!create_window_now(spec)) {
      return fail("the window \"" + spec.label + "\" cannot be created");
    }
  }
  return {};
}

}  // namespace

bool loop_running() {
  return ui_thread.load() != std::thread::id();
}

}  // namespace win32

RunResult run(const Config& config) {
  using namespace win32;
  if (!valid_app_id(config.app_id)) {
    return {1, "\"" + config.app_id + "\" is not a valid application id"};
  }
  if (!valid_scheme(config.scheme)) {
    return {1, "\"" + config.scheme + "\" is not a scheme for the built-in pages"};
  }
  // Sizes are logical pixels times each window's own DPI. A manifest that says so already wins,
  // and this call then fails harmlessly.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The per-user guard decides before anything is made: a second copy hands over and ends here.
  const Result<Claim> claim = claim_instance(config.app_id, kHandOverPatience);
  if (!claim) return {1, claim.error().message};
  if (!claim->first) return {0, std::nullopt};

  // The shell's facilities (the opener, the web view to come) want a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return {1, "cannot initialise COM"};
  Shell& s = shell();
  s.config = config;
  s.instance = GetModuleHandleW(nullptr);
  if (!make_post_window(s.instance)) return {1, "cannot make the message window"};
  if (!prepare_windows(s)) return {1, "cannot register the window classes"};
  ui_thread = std::this_thread::get_id();

  Result<void> started = build_shell(s);
  if (started && s.config.setup) {
    started =
        guarded([&] { return s.config.setup(); }, Result<void>(fail("the start-up step failed")));
  }
  if (!started) {
    ui_thread = std::thread::id();
    return {1, std::move(started).error().message};
  }
  // Only now: a hand-over opens windows, which needs what setup built.
  serve_second_starts(s.config.app_id, [] {
    if (shell().config.second_start) guarded(shell().config.second_start);
  });

  // No window close ends the loop; only exit() ends the program.
  MSG message;
  int status = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) {
      status = 1;
      break;
    }
    if (got == 0) {
      status = static_cast<int>(message.wParam);
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ui_thread = std::thread::id();
  return {status, std::nullopt};
}

void exit(int code) {
  // A process that ends leaves its notification-area icon behind until the pointer passes it.
  win32::remove_tray_icon();
  std::fflush(stdout);
  std::fflush(stderr);
  // Without destructors: the poller thread may still be using what they would destroy.
  ::_exit(code);
}

bool on_ui_thread() {
  return win32::ui_thread.load() == std::this_thread::get_id();
}

void post(std::function<void()> work) {
  {
    const std::lock_guard lock(win32::posted_mutex);
    win32::posted.push_back(std::move(work));
  }
  win32::wake();
}

void call(const std::function<void()>& work) {
  if (on_ui_thread()) {
    work();
    return;
  }
  // Without a running loop nothing would ever answer; there are no windows then either.
  if (!win32::loop_running()) return;
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  post([&] {
    win32::guarded(work);
    done.set_value();
  });
  finished.wait();
}

}  // namespace zelto::platform
