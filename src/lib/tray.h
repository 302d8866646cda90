#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "lib/tray_icon.h"
#include "platform/platform.h"

namespace zelto {

// Creates the tray icon with its menu: "Open Zelto", a separator, "Quit Zelto". An error ends
// the start-up.
Result<void> create_tray_icon();

// How long a start waits for a panel to show the icon before it shows the dashboard instead. A
// panel that starts with the session takes a second or two under load to host the icon; much
// longer and a start from a launcher on a desktop without a tray seems to do nothing.
inline constexpr std::chrono::milliseconds kTrayWait{3000};

enum class WithoutTray {
  hosted,  // a panel shows the icon: nothing to do
  later,   // the popover is on the screen: ask again once it is gone
  shown,   // the dashboard window came up, now or before (and may since have been closed)
};
// Where no panel shows the icon, opens the dashboard window, so that the program does not run
// unseen; a popover on the screen is left alone, and so is a dashboard window already there.
WithoutTray reach_user_without_tray();

// After `wait`, and then each second while the popover is on the screen:
// reach_user_without_tray. On a thread of its own; the platform keeps watching for a tray to
// appear meanwhile and after.
void watch_for_missing_tray(std::chrono::milliseconds wait = kTrayWait);

}  // namespace zelto
