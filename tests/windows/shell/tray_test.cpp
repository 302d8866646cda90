// The notification-area icon as the notification area drives it: its messages sent the way the
// shell sends them at version 4, its menu read from the menu window while it shows.

#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include "harness.h"

namespace zelto::platform::test {
namespace {

constexpr const char* tray_id = "zelto-test";

struct Seen {
  std::vector<TrayClick> clicks;
  std::vector<std::string> choices;
};
Seen& seen() {
  static Seen s;
  return s;
}

class Tray : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TrayConfig config;
    config.id = tray_id;
    config.title = "Zelto";
    config.tooltip = "Zelto";
    static const std::string picture = "stored picture";
    config.images_brotli = {picture};
    config.menu = {{"open", "Open Zelto"}, {"", ""}, {"quit", "Quit Zelto"}};
    config.on_click = [](const TrayClick& click) { seen().clicks.push_back(click); };
    config.on_menu = [](const std::string& id) { seen().choices.push_back(id); };
    const auto error = create_tray(config);
    ASSERT_FALSE(error) << error->message;
  }

  void SetUp() override { seen() = {}; }

  // What the notification area sends for `event` at the point (x, y).
  static void send(UINT event, int x, int y) {
    const win32::TrayHandle tray = win32::tray_handle();
    SendMessageW(tray.window, tray.callback_message, MAKEWPARAM(x, y), MAKELPARAM(event, tray.id));
  }
};

TEST_F(Tray, TheNotificationAreaHasTheIcon) {
  EXPECT_EQ(tray_hosted(tray_id), true);
  EXPECT_EQ(tray_hosted("another"), std::nullopt);
  // There is only one.
  TrayConfig second;
  second.id = "second";
  second.images_brotli = {"x"};
  const auto error = create_tray(second);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->bad_image);
}

TEST_F(Tray, TheTooltipChangesAndALongOneIsCut) {
  EXPECT_TRUE(set_tray_tooltip(tray_id, "Zelto: 80 % \xE2\x80\x94 charging"));
  EXPECT_TRUE(set_tray_tooltip(tray_id, std::string(300, 'x')));
  EXPECT_EQ(tray_hosted(tray_id), true);  // the notification area took each
  EXPECT_FALSE(set_tray_tooltip("another", "x"));
  EXPECT_TRUE(set_tray_tooltip(tray_id, "Zelto"));
}

TEST_F(Tray, ALeftClickTogglesOnceAtTheRelease) {
  // One click, as wine and Windows deliver it: the press, the release and NIN_SELECT.
  send(WM_LBUTTONDOWN, 1200, 780);
  EXPECT_TRUE(seen().clicks.empty());
  send(WM_LBUTTONUP, 1200, 780);
  send(NIN_SELECT, 1200, 780);
  ASSERT_EQ(seen().clicks.size(), 1u);
  const TrayClick& click = seen().clicks[0];
  EXPECT_TRUE(click.known);
  EXPECT_FALSE(click.logical);
  const auto rect = tray_rect(tray_id);
  ASSERT_TRUE(rect);
  if (rect->width == 1) {
    // No rectangle from the notification area (wine): the pixel at the click.
    EXPECT_EQ(click.rect.x, 1200);
    EXPECT_EQ(click.rect.y, 780);
    EXPECT_EQ(click.rect.height, 1);
  } else {
    EXPECT_EQ(click.rect.x, rect->x);
    EXPECT_EQ(click.rect.width, rect->width);
  }
  // A double click holds two releases; the other buttons and the pointer's moves toggle nothing.
  for (const UINT event : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
    send(event, 10, 20);
  }
  EXPECT_EQ(seen().clicks.size(), 3u);
  for (const UINT event : {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP,
                           NIN_POPUPOPEN, NIN_POPUPCLOSE}) {
    send(event, 10, 20);
  }
  EXPECT_EQ(seen().clicks.size(), 3u);
  EXPECT_TRUE(seen().choices.empty());
}

struct ShownMenu {
  std::vector<std::wstring> items;  // L"-" for a separator
  bool found = false;
};

// Reads the menu that shows and picks its first item with the keyboard; run from inside the
// menu's own loop.
void read_and_choose(ShownMenu& shown) {
  const HWND menu_window = FindWindowW(L"#32768", nullptr);
  if (!menu_window) return;
  const auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
  if (!menu) return;
  shown.found = true;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      shown.items.emplace_back(L"-");
      continue;
    }
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    shown.items.emplace_back(text);
  }
  PostMessageW(menu_window, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu_window, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(Tray, TheContextMenuShowsItsItemsAndReportsTheChoice) {
  ShownMenu shown;
  post([&] { read_and_choose(shown); });
  send(WM_CONTEXTMENU, 600, 400);
  EXPECT_TRUE(shown.found);
  EXPECT_EQ(shown.items, (std::vector<std::wstring>{L"Open Zelto", L"-", L"Quit Zelto"}));
  EXPECT_EQ(seen().choices, (std::vector<std::string>{"open"}));
  EXPECT_TRUE(seen().clicks.empty());  // the menu is no click
}

TEST_F(Tray, TheIconComesBackWhenTheNotificationAreaStartsAgain) {
  const win32::TrayHandle tray = win32::tray_handle();
  // The notification area forgets it, as a restarted Explorer has.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.window;
  data.uID = tray.id;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_EQ(tray_hosted(tray_id), false);
  // Explorer tells every top-level window when it has started.
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(wait_until([] { return tray_hosted(tray_id) == true; }));
}

}  // namespace
}  // namespace zelto::platform::test
