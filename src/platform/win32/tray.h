#pragma once

// The notification-area icon.

#include <string_view>

namespace zelto::platform::win32 {

// Takes the icon out of the notification area, as the program ends. Any thread.
void remove_tray_icon();

// Shows a balloon notification from the icon; false when there is no icon to show it from.
// UI thread.
bool tray_balloon(std::wstring_view title, std::wstring_view body);

}  // namespace zelto::platform::win32
