#pragma once

// The native handles behind the shell's labels, for the shell's own tests. UI thread only.

#include <windows.h>

#include <string_view>

namespace zelto::platform::win32 {

// Null when no window has the label.
HWND window_of(std::string_view label);
// The hidden window that owns the windows kept off the taskbar.
HWND owner_window();

// The tray icon as the notification area knows it: the window that takes its messages, its id
// and the message it sends; a null window when there is no icon.
struct TrayHandle {
  HWND window = nullptr;
  UINT id = 0;
  UINT callback_message = 0;
  HMENU menu = nullptr;
};
TrayHandle tray_handle();

}  // namespace zelto::platform::win32
