// Windows by label: plain top-level windows, sized in logical pixels times their own DPI.

#include "platform/win32/toplevels.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <cmath>
#include <limits>

#include "platform/win32/access.h"
#include "platform/win32/text.h"
#include "platform/win32/web_host.h"
#include "platform/win32/web_view.h"

namespace zelto::platform {
namespace win32 {
namespace {

// Keeps a table of labelled top-level windows and carries out the platform calls on them. Each
// public function enters through call, finds its record by label and reports an unknown label by
// false or an empty optional. create_window_now ties a record to its HWND through GWLP_USERDATA,
// window_proc reads it back for each message, and WM_NCDESTROY erases it, so the record lives as
// long as the window. Sizes are stored in logical pixels and scaled at use. prepare_windows must
// succeed first, because creation refuses to run without the owner window.
constexpr const wchar_t* kWindowClass = L"zelto-window";
// Frameless windows keep a drop shadow, which only a class can give.
constexpr const wchar_t* kPopupClass = L"zelto-popup";
constexpr const wchar_t* kOwnerClass = L"zelto-owner";

// The negated uses refuse NaN, infinities, anything below 1 and anything above the int range, so a
// size is finite before it is scaled.
bool valid_length(double value) {
  return std::isfinite(value) && value >= 1 && value <= std::numeric_limits<int>::max();
}

// Rounds to the nearest pixel: 300 logical at 144 DPI is 300 * 144 / 96 = 450.
int physical(double logical, UINT dpi) {
  return static_cast<int>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

UINT dpi_of(const Window& w) {
  // GetDpiForWindow gives 0 for an invalid handle; 96 then stands in, which also keeps the
  // divisions by this value defined.
  const UINT dpi = GetDpiForWindow(w.hwnd);
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of an inner one of `width` × `height` logical pixels at `dpi`.
SIZE outer_size(const Window& w, double width, double height, UINT dpi) {
  RECT r{0, 0, physical(width, dpi), physical(height, dpi)};
  // Grows the rectangle outwards by the frame that these styles give, so left and top can turn
  // negative; hence the size is taken as differences. FALSE means no menu bar.
  AdjustWindowRectExForDpi(&r, w.style, FALSE, w.ex_style, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

// How long a window asked to show waits for its first page at most.
constexpr UINT kShowWaitMs = 2000;
// Shares the window's timer ids with the page timers of web_host.cpp (0x5701 to 0x5703), so it
// must differ from them.
constexpr UINT_PTR kShowTimer = 1;

bool activates(const Window& w) {
  return (w.ex_style & WS_EX_NOACTIVATE) == 0;
}

void show_now(Window& w) {
  // Read before the reset below. The waiting state is cleared before ShowWindow, which sends
  // messages such as WM_ACTIVATE before it returns, so a handler run from there no longer sees a
  // show pending.
  const bool with_focus = w.focus_pending;
  if (w.show_pending) KillTimer(w.hwnd, kShowTimer);
  w.show_pending = false;
  w.focus_pending = false;
  w.shown_at_load = nullptr;
  ShowWindow(w.hwnd, activates(w) ? SW_SHOW : SW_SHOWNOACTIVATE);
  web_view_shown(w, true);
  if (with_focus) {
    SetForegroundWindow(w.hwnd);
    SetFocus(w.hwnd);
  }
}

// Never an empty view: a window whose first page still loads shows once it has.
void show_when_loaded(Window& w) {
  // Showing a visible window again still goes through show_now, which raises it and hands over any
  // held events.
  if (IsWindowVisible(w.hwnd)) {
    show_now(w);
    return;
  }
  // Also true for a window without a page. The page takes in its held events before the window
  // appears, so the order of these two calls matters.
  if (web_view_loaded(w)) {
    web_view_prepare_show(w);
    show_now(w);
    return;
  }
  // A repeated show keeps the first deadline instead of starting the wait again.
  if (w.show_pending) return;
  w.show_pending = true;
  // The page's first load or the timer shows the window, whichever comes first, and show_now
  // cancels the other. The reference stays good because the callback is stored in the record it
  // refers to.
  w.shown_at_load = [&w] { show_now(w); };
  SetTimer(w.hwnd, kShowTimer, kShowWaitMs, nullptr);
}

// Turns the stored logical size into the outer size at the window's present DPI, leaving position,
// stacking order and activation alone.
void apply_size(const Window& w) {
  const SIZE size = outer_size(w, w.width, w.height, dpi_of(w));
  SetWindowPos(w.hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* w = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // There is no record while CreateWindowExW still runs, nor after WM_NCDESTROY, so the messages
  // of those times get the default handling.
  if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        // Copied because the handler may close the window or replace itself, which would destroy
        // the function while it runs.
        const auto handler = w->on_focus_lost;
        guarded(handler);
      }
      break;
    case WM_CLOSE: {
      const auto handler = w->on_close;
      // True from the handler keeps the window open. False, or no handler, falls through to the
      // default, which destroys it.
      if (handler && guarded(handler, false)) return 0;
      break;  // destroyed, as nobody keeps it
    }
    case WM_GETMINMAXINFO:
      if (w->min_width > 0 || w->min_height > 0) {
        // An unset minimum goes in as 0, but its result is not used: with only a minimum width of
        // 400, the height limit stays the system's.
        const SIZE least = outer_size(*w, w->min_width, w->min_height, dpi_of(*w));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        if (w->min_width > 0) info->ptMinTrackSize.x = least.cx;
        if (w->min_height > 0) info->ptMinTrackSize.y = least.cy;
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The new DPI comes from the message, and the system's suggested rectangle is already scaled
      // for it.
      const UINT dpi = HIWORD(wparam);
      if (w->decorated) {
        // Dragged by its frame onto another monitor: where the system suggests, so that it does
        // not bounce between the two.
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        // Moved there by the program: it stays where it was put, at its logical size.
        const SIZE size = outer_size(*w, w->width, w->height, dpi);
        SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_SETFOCUS:
      // Passes the keyboard on to the page, so SetFocus on the window itself is enough elsewhere.
      web_view_focused(*w);
      break;
    case WM_MOVE:
      web_view_moved(*w);
      break;
    case WM_TIMER:
      if (wparam == kShowTimer) {
        // Two seconds have passed without a page; show_now also kills the timer, which would
        // otherwise repeat.
        show_now(*w);
        return 0;
      }
      break;
    case WM_SIZE:
      // A minimized window reports an empty client area, which the view must not take as its
      // bounds.
      if (wparam != SIZE_MINIMIZED) web_view_resized(*w);
      // The user's resizing is the logical size to keep on another monitor.
      if (wparam == SIZE_RESTORED && w->decorated) {
        const UINT dpi = dpi_of(*w);
        // The inverse of physical, from the client size: 450 pixels at 144 DPI are stored as 300.
        w->width = LOWORD(lparam) * 96.0 / dpi;
        w->height = HIWORD(lparam) * 96.0 / dpi;
      }
      break;
    case WM_NCDESTROY: {
      // The view closes while the record still exists. The label is copied because erasing the
      // entry frees the record that holds it; from then on w dangles, and only hwnd is used below.
      detach_web_view(*w);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      const std::string label = w->label;
      shell().windows.erase(label);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_class(const Shell& s, const wchar_t* name, UINT style, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = s.instance;
  wc.hIcon = s.icon;
  wc.hIconSm = s.small_icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Win32 takes a system colour as a brush only with 1 added, so that colour 0 is not read as no
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = name;
  // Registering a name a second time also fails, so each class is registered once per process.
  return RegisterClassExW(&wc) != 0;
}

// The application icon (resource 32512) at the system's size for `metric`, 32 × 32 when the
// system reports none.
HICON load_icon(HINSTANCE instance, int width_metric, int height_metric) {
  int width = GetSystemMetrics(width_metric);
  int height = GetSystemMetrics(height_metric);
  if (width <= 0 || height <= 0) width = height = 32;
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
}

template <class T>
std::optional<T> ask_window(std::string_view label, const std::function<T(Window&)>& question) {
  std::optional<T> answer;
  // The block writes to a local by reference, so call has to finish it before returning. With no
  // such window, the answer stays empty.
  call([&] {
    if (Window* window = find_window(label)) answer = question(*window);
  });
  return answer;
}

// The result says that the window was found, not that the operation's Win32 calls succeeded.
bool with_window(std::string_view label, const std::function<void(Window&)>& operation) {
  return ask_window<bool>(label,
                          [&](Window& w) {
                            operation(w);
                            return true;
                          })
      .has_value();
}

// Replaces the earlier handler; for an unknown label the new one is dropped silently.
template <class H>
void set_handler(std::string_view label, H Window::*member, H handler) {
  call([&] {
    if (Window* window = find_window(label)) window->*member = std::move(handler);
  });
}

Monitor monitor_record(HMONITOR monitor, const MONITORINFO& info) {
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) {
    dpi_x = USER_DEFAULT_SCREEN_DPI;
  }
  // The work area leaves out the taskbar. It stays in physical pixels, with the scale beside it:
  // 144 DPI gives 1.5.
  const RECT& r = info.rcWork;
  return {{static_cast<double>(r.left), static_cast<double>(r.top),
           static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top)},
          dpi_x / 96.0};
}

// The system's "Make text bigger", 100 to 225 per cent.
double system_text_scale() {
  DWORD percent = 0;
  DWORD size = sizeof percent;
  // A missing value, one of another type or one outside 100 to 500 counts as no scaling; 150 gives
  // 1.5.
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                   RRF_RT_REG_DWORD, nullptr, &percent, &size) != ERROR_SUCCESS ||
      percent < 100 || percent > 500) {
    return 1.0;
  }
  return percent / 100.0;
}

}  // namespace

bool prepare_windows(Shell& s) {
  // A missing icon does not fail the start here; the tray checks the small one when it is created.
  s.icon = load_icon(s.instance, SM_CXICON, SM_CYICON);
  s.small_icon = load_icon(s.instance, SM_CXSMICON, SM_CYSMICON);
  if (!register_class(s, kWindowClass, 0, window_proc) ||
      !register_class(s, kPopupClass, CS_DROPSHADOW, window_proc) ||
      !register_class(s, kOwnerClass, 0, DefWindowProcW)) {
    return false;
  }
  // Needs its class registered above. It is never shown and has no record, hence the plain
  // DefWindowProcW.
  s.owner = CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, s.instance,
                            nullptr);
  return s.owner != nullptr;
}

bool create_window_now(const WindowSpec& spec) {
  Shell& s = shell();
  // Labels are unique: a second window of the same label is refused, not replaced.
  if (!s.owner || spec.label.empty() || find_window(spec.label)) return false;
  if (!valid_length(spec.width) || !valid_length(spec.height)) return false;

  auto record = std::make_unique<Window>();
  Window& w = *record;
  w.label = spec.label;
  w.decorated = spec.decorations;
  w.width = spec.width;
  w.height = spec.height;
  // An unusable minimum becomes 0, which means none, whereas an unusable width or height refuses
  // the window.
  w.min_width = valid_length(spec.min_width) ? spec.min_width : 0;
  w.min_height = valid_length(spec.min_height) ? spec.min_height : 0;
  if (spec.decorations) {
    w.style = WS_OVERLAPPEDWINDOW;
    if (!spec.resizable) w.style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    // Frameless: not resizable, not minimizable or maximizable either.
    w.style = WS_POPUP;
  }
  if (spec.always_on_top) w.ex_style |= WS_EX_TOPMOST;
  // Owned by the hidden window, it has no taskbar button; a tool window keeps out of Alt+Tab.
  if (spec.skip_taskbar) w.ex_style |= WS_EX_TOOLWINDOW;
  if (!spec.focusable) w.ex_style |= WS_EX_NOACTIVATE;

  const std::wstring title = widen(spec.title);
  // CW_USEDEFAULT works only for overlapped windows; a frameless one starts at 0, 0 until it is
  // positioned. The 1 by 1 size lasts until apply_size.
  const int at = spec.decorations ? CW_USEDEFAULT : 0;
  w.hwnd = CreateWindowExW(w.ex_style, spec.decorations ? kWindowClass : kPopupClass, title.c_str(),
                           w.style, at, at, 1, 1, spec.skip_taskbar ? s.owner : nullptr, nullptr,
                           s.instance, nullptr);
  if (!w.hwnd) return false;
  SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));
  Window* const made = record.get();
  // The record has moved into the table, so it is reached through made from here on. It must be
  // there before the page is attached, as the web view's callbacks find their window by label.
  s.windows.emplace(spec.label, std::move(record));
  // Its DPI is known once it exists.
  apply_size(*made);
  if (needs_page(spec) && !attach_web_view(*made, spec)) {
    // WM_NCDESTROY erases the table entry during this call, so neither made nor w may be used
    // after it.
    DestroyWindow(made->hwnd);  // takes the record with it
    return false;
  }
  if (spec.visible) show_when_loaded(*made);
  return true;
}

HWND window_of(std::string_view label) {
  Window* window = find_window(label);
  return window ? window->hwnd : nullptr;
}

HWND owner_window() {
  return shell().owner;
}

}  // namespace win32

using win32::Window;

bool create_window(const WindowSpec& spec) {
  bool created = false;
  call([&] { created = win32::create_window_now(spec); });
  return created;
}

bool window_exists(std::string_view label) {
  return win32::with_window(label, [](Window&) {});
}

bool show(std::string_view label) {
  return win32::with_window(label, [](Window& w) {
    // Must come first: for a released page it starts a reload and marks it as not loaded, so that
    // the show below waits for it.
    win32::web_view_to_show(w);
    win32::show_when_loaded(w);
  });
}

bool hide(std::string_view label) {
  return win32::with_window(label, [](Window& w) {
    // Without dropping the timer and the load callback, a show still waiting would bring the
    // window back after this hide.
    if (w.show_pending) KillTimer(w.hwnd, win32::kShowTimer);
    w.show_pending = false;
    w.focus_pending = false;
    w.shown_at_load = nullptr;
    ShowWindow(w.hwnd, SW_HIDE);
    win32::web_view_shown(w, false);
  });
}

bool focus(std::string_view label) {
  return win32::with_window(label, [](Window& w) {
    // Focus cannot go to a window not yet on the screen; show_now gives it once the window
    // appears.
    if (w.show_pending) {
      w.focus_pending = true;
      return;
    }
    SetForegroundWindow(w.hwnd);
    SetFocus(w.hwnd);
  });
}

bool restore(std::string_view label) {
  return win32::with_window(label, [](Window& w) {
    if (IsIconic(w.hwnd)) ShowWindow(w.hwnd, SW_RESTORE);
  });
}

bool set_inner_size(std::string_view label, double width, double height) {
  if (!win32::valid_length(width) || !win32::valid_length(height)) return false;
  return win32::with_window(label, [&](Window& w) {
    // Stored before it is applied, since apply_size reads the record and a later DPI change starts
    // from it.
    w.width = width;
    w.height = height;
    win32::apply_size(w);
  });
}

bool set_outer_position(std::string_view label, std::int32_t x, std::int32_t y) {
  return win32::with_window(label, [&](Window& w) {
    SetWindowPos(w.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

std::optional<bool> is_visible(std::string_view label) {
  // A show that still waits for its page already counts as visible.
  return win32::ask_window<bool>(
      label, [](Window& w) -> bool { return w.show_pending || IsWindowVisible(w.hwnd) != 0; });
}

std::optional<double> scale_factor(std::string_view label) {
  return win32::ask_window<double>(label,
                                   [](Window& w) -> double { return win32::dpi_of(w) / 96.0; });
}

std::optional<double> text_scale(std::string_view label) {
  // The setting is system-wide; the label only decides whether there is an answer.
  return win32::ask_window<double>(label,
                                   [](Window&) -> double { return win32::system_text_scale(); });
}

std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) {
  // A point outside every monitor gives null and so no answer, rather than the nearest monitor.
  const HMONITOR monitor = MonitorFromPoint({x, y}, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return win32::monitor_record(monitor, info);
}

std::optional<Screen> primary_monitor() {
  // The primary monitor has its top left corner at 0, 0. The result carries its full area as well
  // as the work area.
  const HMONITOR monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& r = info.rcMonitor;
  return Screen{{static_cast<double>(r.left), static_cast<double>(r.top),
                 static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top)},
                win32::monitor_record(monitor, info)};
}

void on_focus_lost(std::string_view label, std::function<void()> handler) {
  win32::set_handler(label, &Window::on_focus_lost, std::move(handler));
}

// The handler can only narrow what is allowed: a page the host's own origin check refuses stays
// refused even when it returns true.
void on_navigation(std::string_view label, std::function<bool(const Navigation&)> handler) {
  win32::set_handler(label, &Window::on_navigation, std::move(handler));
}

void on_new_window(std::string_view label, std::function<void(const std::string& url)> handler) {
  win32::set_handler(label, &Window::on_new_window, std::move(handler));
}

// Runs after each successful load, not just the first, and after a show that waited for that load.
void on_page_load(std::string_view label, std::function<void()> handler) {
  win32::set_handler(label, &Window::on_page_load, std::move(handler));
}

void on_close(std::string_view label, std::function<bool()> handler) {
  win32::set_handler(label, &Window::on_close, std::move(handler));
}

}  // namespace zelto::platform
