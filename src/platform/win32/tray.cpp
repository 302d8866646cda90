// The notification-area icon: Shell_NotifyIconW at version 4, its menu and its clicks, each call of
// platform.h carried out on the UI thread.

#include "platform/win32/tray.h"

#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include <atomic>
#include <memory>
#include <utility>

#include "platform/win32/access.h"
#include "platform/win32/state.h"
#include "platform/win32/text.h"

namespace zelto::platform {
namespace win32 {
namespace {

constexpr const wchar_t* kTrayClass = L"zelto-tray";
constexpr UINT kIconId = 1;
constexpr UINT kCallback = WM_APP + 1;
// The notification area's fixed fields, their terminators not counted.
constexpr std::size_t kTipUnits = 127;
constexpr std::size_t kInfoTitleUnits = 63;
constexpr std::size_t kInfoUnits = 255;

struct Tray {
  TrayConfig config;
  std::wstring tooltip;
  HWND window = nullptr;  // hidden, top level: only such a window hears "TaskbarCreated"
  HICON icon = nullptr;
  HMENU menu = nullptr;
  UINT taskbar_created = 0;
  bool added = false;  // the notification area took the icon
  // Where the last click was: all that is known of the icon's place where the system does not say.
  std::optional<Rect> clicked_at;
};

// The one icon; it lives until the process ends, as the poller may still set its tooltip.
std::atomic<Tray*> the_tray = nullptr;

NOTIFYICONDATAW icon_data(const Tray& tray, UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.window;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallback;
  data.hIcon = tray.icon;
  const std::wstring_view tip = cut_utf16(tray.tooltip, kTipUnits);
  tip.copy(data.szTip, tip.size());
  return data;
}

// Adds the icon, at version 4: its messages then carry the event and the pointer apart.
bool add_icon(Tray& tray) {
  NOTIFYICONDATAW data = icon_data(tray, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    // An icon that is still there from before a restart of the shell's tray is taken as it is.
    tray.added = Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  } else {
    tray.added = true;
  }
  if (!tray.added) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

std::optional<Rect> icon_rect(const Tray& tray) {
  NOTIFYICONIDENTIFIER id{};
  id.cbSize = sizeof id;
  id.hWnd = tray.window;
  id.uID = kIconId;
  RECT r{};
  if (FAILED(Shell_NotifyIconGetRect(&id, &r)) || r.right <= r.left || r.bottom <= r.top) {
    return std::nullopt;
  }
  return Rect{static_cast<double>(r.left), static_cast<double>(r.top),
              static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top)};
}

void report_click(Tray& tray, POINT at) {
  // Physical pixels: the program is aware of each monitor's DPI. Where the system does not say
  // where the icon is, a pixel at the click.
  tray.clicked_at = Rect{static_cast<double>(at.x), static_cast<double>(at.y), 1, 1};
  const TrayClick click{icon_rect(tray).value_or(*tray.clicked_at), false, true};
  const auto handler = tray.config.on_click;
  if (handler) guarded([&] { handler(click); });
}

void show_menu(Tray& tray, POINT at) {
  // The menu closes when the user clicks elsewhere only if its window is in the foreground.
  SetForegroundWindow(tray.window);
  const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                     (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const auto chosen = static_cast<std::size_t>(
      TrackPopupMenuEx(tray.menu, flags, at.x, at.y, tray.window, nullptr));
  // Lets the menu's own closing finish before anything else happens.
  PostMessageW(tray.window, WM_NULL, 0, 0);
  if (chosen == 0 || chosen > tray.config.menu.size()) return;
  const std::string id = tray.config.menu[chosen - 1].id;
  const auto handler = tray.config.on_menu;
  if (handler) guarded([&] { handler(id); });
}

LRESULT CALLBACK tray_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Tray* const tray = the_tray.load();
  if (tray && hwnd == tray->window) {
    if (message == kCallback && HIWORD(lparam) == kIconId) {
      const POINT at{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
      switch (LOWORD(lparam)) {
        // A left click brings both the release and NIN_SELECT: the release alone is the click.
        case WM_LBUTTONUP:
          report_click(*tray, at);
          return 0;
        case WM_CONTEXTMENU:
          show_menu(*tray, at);
          return 0;
        default:
          return 0;
      }
    }
    // The shell's tray started again (Explorer restarted) and knows no icons.
    if (message == tray->taskbar_created && message != 0) {
      tray->added = false;
      add_icon(*tray);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::optional<TrayError> create_now(const TrayConfig& config) {
  if (the_tray.load()) return TrayError{false, "there is a tray icon already"};
  if (config.images_brotli.empty()) return TrayError{true, "there is no tray image"};
  const Shell& s = shell();
  auto tray = std::make_unique<Tray>();
  tray->config = config;
  tray->tooltip = widen(config.tooltip);
  // The given pictures are Brotli-compressed, for which there is no decoder in this build: the
  // program's own icon is the same picture.
  tray->icon = s.small_icon;
  if (!tray->icon) return TrayError{false, "the program has no icon resource 32512"};

  tray->menu = CreatePopupMenu();
  if (!tray->menu) return TrayError{false, "cannot create the tray menu"};
  UINT command = 0;
  for (const TrayMenuItem& item : config.menu) {
    ++command;
    const std::wstring label = widen(item.label);
    const bool added = item.id.empty() ? AppendMenuW(tray->menu, MF_SEPARATOR, 0, nullptr)
                                       : AppendMenuW(tray->menu, MF_STRING, command, label.c_str());
    if (!added) return TrayError{false, "cannot create the tray menu item " + item.id};
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = tray_proc;
  wc.hInstance = s.instance;
  wc.lpszClassName = kTrayClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return TrayError{false, "cannot register the tray's window class"};
  }
  tray->window = CreateWindowExW(0, kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 s.instance, nullptr);
  if (!tray->window) return TrayError{false, "cannot create the tray's window"};
  tray->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // Also when the program runs elevated and Explorer does not.
  if (tray->taskbar_created) {
    ChangeWindowMessageFilterEx(tray->window, tray->taskbar_created, MSGFLT_ALLOW, nullptr);
  }
  Tray* const made = tray.release();
  the_tray = made;
  // Without a notification area yet, the icon goes there when it starts ("TaskbarCreated").
  add_icon(*made);
  return std::nullopt;
}

Tray* tray_with_id(std::string_view id) {
  Tray* const tray = the_tray.load();
  return tray && tray->config.id == id ? tray : nullptr;
}

}  // namespace

void remove_tray_icon() {
  Tray* const tray = the_tray.load();
  if (!tray) return;
  NOTIFYICONDATAW data = icon_data(*tray, 0);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

bool tray_balloon(std::wstring_view title, std::wstring_view body) {
  Tray* const tray = the_tray.load();
  if (!tray) return false;
  NOTIFYICONDATAW data = icon_data(*tray, NIF_INFO);
  const std::wstring_view t = cut_utf16(title, kInfoTitleUnits);
  const std::wstring_view b = cut_utf16(body, kInfoUnits);
  t.copy(data.szInfoTitle, t.size());
  b.copy(data.szInfo, b.size());
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  data.hBalloonIcon = shell().icon;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TrayHandle tray_handle() {
  Tray* const tray = the_tray.load();
  if (!tray) return {};
  return {tray->window, kIconId, kCallback, tray->menu};
}

}  // namespace win32

std::optional<TrayError> create_tray(const TrayConfig& config) {
  std::optional<TrayError> result = TrayError{false, "the event loop does not run"};
  call([&] {
    result = win32::guarded([&] { return win32::create_now(config); },
                            std::optional<TrayError>(TrayError{false, "the tray icon failed"}));
  });
  return result;
}

bool set_tray_tooltip(std::string_view id, std::string_view text) {
  bool found = false;
  call([&] {
    win32::Tray* const tray = win32::tray_with_id(id);
    if (!tray) return;
    found = true;
    const std::wstring tooltip = win32::widen(text);
    if (tray->tooltip == tooltip) return;
    tray->tooltip = tooltip;
    NOTIFYICONDATAW data = win32::icon_data(*tray, NIF_TIP | NIF_SHOWTIP);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  });
  return found;
}

std::optional<Rect> tray_rect(std::string_view id) {
  std::optional<Rect> rect;
  call([&] {
    win32::Tray* const tray = win32::tray_with_id(id);
    if (!tray) return;
    rect = win32::icon_rect(*tray);
    if (!rect) rect = tray->clicked_at;
  });
  return rect;
}

std::optional<bool> tray_hosted(std::string_view id) {
  std::optional<bool> hosted;
  call([&] {
    win32::Tray* const tray = win32::tray_with_id(id);
    if (!tray) return;
    // Asked of the notification area itself: it changes nothing and fails for an icon it lost.
    NOTIFYICONDATAW data = win32::icon_data(*tray, NIF_TIP | NIF_SHOWTIP);
    tray->added = Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    hosted = tray->added;
  });
  return hosted;
}

}  // namespace zelto::platform
