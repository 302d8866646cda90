// Windows by label: their styles, sizes and places as Win32 reports them, and their handlers. Run
// at 96 DPI and again in a wine prefix at 144 (ZELTO_TEST_DPI says which).

#include <cmath>

#include "harness.h"

namespace zelto::platform::test {
namespace {

// The popover and the dashboard as the program declares them, without their pages.
WindowSpec popover_spec(const std::string& label) {
  WindowSpec s;
  s.label = label;
  s.title = "Zelto";
  // Logical pixels: at 144 DPI, 340 by 500 makes a client area of 510 by 750 physical pixels.
  s.width = 340;
  s.height = 500;
  s.decorations = false;
  s.resizable = false;
  s.always_on_top = true;
  s.skip_taskbar = true;
  s.all_workspaces = true;
  return s;
}

WindowSpec dashboard_spec(const std::string& label) {
  WindowSpec s;
  s.label = label;
  s.title = "Zelto";
  s.width = 1280;
  s.height = 820;
  s.min_width = 380;
  s.min_height = 560;
  return s;
}

// Tests create windows through make(), which records each label so that TearDown() can destroy
// what is left, also after a failed ASSERT.
class Windows : public testing::Test {
 protected:
  std::string make(WindowSpec spec) {
    // The count is static and runs on from test to test, so labels do not clash within a run.
    // Callers must use the returned label, such as "popover-1", not the one they passed in.
    spec.label += "-" + std::to_string(++count_);
    EXPECT_TRUE(create_window(spec)) << spec.label;
    made_.push_back(spec.label);
    return spec.label;
  }

  void TearDown() override {
    for (const std::string& label : made_) {
      // A window the test has already closed has no handle here and is skipped. DestroyWindow
      // sends no WM_CLOSE, so a close handler that keeps its window cannot stop the cleanup.
      if (HWND window = win32::window_of(label)) DestroyWindow(window);
    }
  }

  static HWND hwnd(const std::string& label) { return win32::window_of(label); }

  static SIZE inner(const std::string& label) {
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    RECT r{};
    GetClientRect(hwnd(label), &r);
    return {r.right, r.bottom};
  }

  // Logical pixels at the run's DPI.
  static LONG physical(double logical) {
    // Halves round away from zero: 412.5 gives 413 at 96 DPI, and 618.75 gives 619 at 144.
    return static_cast<LONG>(std::lround(logical * expected_dpi() / 96.0));
  }

 private:
  inline static int count_ = 0;
  std::vector<std::string> made_;
};

TEST_F(Windows, ThePopoverIsAnOwnedTopmostFramelessToolWindow) {
  const std::string label = make(popover_spec("popover"));
  const HWND window = hwnd(label);
  ASSERT_TRUE(window);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
  EXPECT_FALSE(ex_style & WS_EX_LAYERED);
  EXPECT_FALSE(ex_style & WS_EX_APPWINDOW);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME; this demands that both are clear.
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  // Owned by a window that never shows: no taskbar button.
  const HWND owner = GetWindow(window, GW_OWNER);
  EXPECT_EQ(owner, win32::owner_window());
  EXPECT_TRUE(owner && !IsWindowVisible(owner));
  // The shadow is a class style, so it is read from the window's class and not from its own style
  // bits.
  EXPECT_TRUE(GetClassLongPtrW(window, GCL_STYLE) & CS_DROPSHADOW);
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(Windows, TheDashboardIsANormalWindowWithALeastSize) {
  const std::string label = make(dashboard_spec("dashboard"));
  const HWND window = hwnd(label);
  ASSERT_TRUE(window);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The mask holds several bits. A bare AND would pass with just one of them set, hence the
  // comparison with the whole mask.
  EXPECT_TRUE((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
  EXPECT_FALSE(ex_style & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_EQ(inner(label).cx, physical(1280));
  EXPECT_EQ(inner(label).cy, physical(820));
  // What the system asks before the user resizes it.
  MINMAXINFO info{};
  // The structure goes in zeroed and SendMessageW returns after the window procedure has run, so
  // the least size read below was filled in by that call.
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The spec's least size is for the client area, while ptMinTrackSize covers the whole window.
  // The frame is therefore added first: at 144 DPI, to 570 by 840.
  RECT least{0, 0, physical(380), physical(560)};
  AdjustWindowRectExForDpi(&least, style, FALSE, ex_style, expected_dpi());
  EXPECT_EQ(info.ptMinTrackSize.x, least.right - least.left);
  EXPECT_EQ(info.ptMinTrackSize.y, least.bottom - least.top);
}

TEST_F(Windows, SizesAreLogicalPixelsAtTheWindowsDpi) {
  const std::string label = make(popover_spec("sized"));
  // Fatal, since each size below is worked out from expected_dpi() and would fail for the wrong
  // reason.
  ASSERT_EQ(GetDpiForWindow(hwnd(label)), expected_dpi()) << "the run's DPI is not the one set up";
  EXPECT_EQ(scale_factor(label), expected_dpi() / 96.0);
  struct Case {
    double width, height;
  };
  for (const Case c : {Case{340, 500}, Case{340, 240}, Case{340, 412.5}, Case{340, 720}}) {
    SCOPED_TRACE(c.height);
    // 500 is the height from the spec, so this round checks the size create_window gave by itself.
    if (c.height != 500) {
      EXPECT_TRUE(set_inner_size(label, c.width, c.height));
    }
    EXPECT_EQ(inner(label).cx, physical(c.width));
    EXPECT_EQ(inner(label).cy, physical(c.height));
  }
  // A zero or NaN side and an unknown label are each refused with false.
  EXPECT_FALSE(set_inner_size(label, 0, 100));
  EXPECT_FALSE(set_inner_size(label, 340, std::nan("")));
  EXPECT_FALSE(set_inner_size("no such window", 340, 500));
}

TEST_F(Windows, OnAMonitorOfAnotherDpiTheLogicalSizeStays) {
  // What the system sends as a window moves to a monitor at 192 DPI.
  const std::string popover = make(popover_spec("moved"));
  ASSERT_TRUE(set_outer_position(popover, 300, 200));
  ASSERT_TRUE(set_inner_size(popover, 340, 412));
  // Deliberately far from the right answer: a handler that followed this rectangle would fail the
  // size and position checks below.
  RECT suggested{0, 0, 10, 10};
  SendMessageW(hwnd(popover), WM_DPICHANGED, MAKEWPARAM(192, 192),
               reinterpret_cast<LPARAM>(&suggested));
  // Placed by the program: where it was put, at twice the pixels.
  EXPECT_EQ(inner(popover).cx, 680);
  // 412 logical pixels times 192 / 96. The message's DPI counts here, not the run's, so the
  // numbers are the same in both runs.
  EXPECT_EQ(inner(popover).cy, 824);
  RECT r{};
  GetWindowRect(hwnd(popover), &r);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 200);

  // Dragged there by the user: where the system suggests.
  const std::string dashboard = make(dashboard_spec("dragged"));
  // Scaling the logical size would give a client width of 2560; an outer width of 1000 can only
  // come from this rectangle.
  RECT there{200, 100, 200 + 1000, 100 + 700};
  SendMessageW(hwnd(dashboard), WM_DPICHANGED, MAKEWPARAM(192, 192),
               reinterpret_cast<LPARAM>(&there));
  GetWindowRect(hwnd(dashboard), &r);
  EXPECT_EQ(r.left, there.left);
  EXPECT_EQ(r.top, there.top);
  EXPECT_EQ(r.right - r.left, there.right - there.left);
}

TEST_F(Windows, TheOuterPositionIsPhysicalPixels) {
  const std::string label = make(popover_spec("placed"));
  for (const POINT at : {POINT{100, 120}, POINT{1401, 413}, POINT{0, 0}}) {
    // If the position were taken as logical, 100 would land at 150 in the run at 144 DPI.
    EXPECT_TRUE(set_outer_position(label, at.x, at.y));
    RECT r{};
    GetWindowRect(hwnd(label), &r);
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
  }
}

TEST_F(Windows, ShowHideRestoreAndFocusLoss) {
  const std::string first = make(popover_spec("first"));
  const std::string second = make(dashboard_spec("second"));
  int lost = 0;
  on_focus_lost(first, [&] { ++lost; });
  EXPECT_EQ(is_visible(first), false);
  EXPECT_TRUE(show(first));
  EXPECT_TRUE(focus(first));
  EXPECT_EQ(is_visible(first), true);
  // Activation can take some message handling to settle, so the test waits for it before checking
  // that gaining the focus reported no loss.
  EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == hwnd(first); }));
  EXPECT_EQ(lost, 0);
  // Another window takes the focus.
  EXPECT_TRUE(show(second));
  EXPECT_TRUE(focus(second));
  EXPECT_TRUE(wait_until([&] { return lost == 1; }));
  EXPECT_TRUE(hide(first));
  EXPECT_EQ(is_visible(first), false);
  EXPECT_EQ(lost, 1);  // it had lost the focus already
  ShowWindow(hwnd(second), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd(second)));
  EXPECT_TRUE(restore(second));
  EXPECT_FALSE(IsIconic(hwnd(second)));
  EXPECT_EQ(is_visible(second), true);
  // An unknown label gives nullopt, which keeps it apart from a window that exists but is hidden.
  EXPECT_EQ(is_visible("no such window"), std::nullopt);
}

TEST_F(Windows, CloseIsTheHandlersToDecide) {
  const std::string kept = make(dashboard_spec("kept"));
  const std::string closed = make(dashboard_spec("closed"));
  int asked = 0;
  // Returning true keeps the window, and here the handler hides it instead. The window called
  // closed has no handler, so WM_CLOSE destroys it.
  on_close(kept, [&] {
    ++asked;
    hide(kept);
    return true;
  });
  show(kept);
  show(closed);
  SendMessageW(hwnd(kept), WM_CLOSE, 0, 0);
  SendMessageW(hwnd(closed), WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(window_exists(kept));
  EXPECT_EQ(is_visible(kept), false);
  EXPECT_FALSE(window_exists(closed));
}

TEST_F(Windows, EveryWindowCarriesTheApplicationIcon) {
  for (const WindowSpec& spec : {popover_spec("icon-popover"), dashboard_spec("icon-dashboard")}) {
    const std::string label = make(spec);
    SCOPED_TRACE(label);
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd(label), GCLP_HICON));
    ASSERT_TRUE(icon);
    ICONINFO info{};
    // GetIconInfo hands out new bitmaps that the caller must delete, which is done below once the
    // size has been read.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    // A monochrome icon has no colour bitmap, so its mask is measured instead. Only the width is
    // compared, as such a mask is twice the icon's height.
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));
    // The test program's icon is the application's (resource 32512), not the system's.
    const auto system = LoadIconW(nullptr, IDI_APPLICATION);
    EXPECT_NE(icon, system);
  }
}

TEST_F(Windows, OnlyValidSpecsMakeWindows) {
  const std::string label = make(popover_spec("unique"));
  // Uses the label make() returned, number included; the bare "unique" would not be taken. The
  // specs here go straight to create_window because make() expects success and changes the label.
  WindowSpec again = popover_spec(label);
  EXPECT_FALSE(create_window(again));  // the label is taken
  WindowSpec nameless = popover_spec("");
  EXPECT_FALSE(create_window(nameless));
  WindowSpec empty = popover_spec("empty");
  empty.width = 0;
  EXPECT_FALSE(create_window(empty));
  // A page needs the web view, which this build does not host.
  WindowSpec page = popover_spec("page");
  page.url = "zelto-test://localhost/page.html";
  EXPECT_FALSE(create_window(page));
  // A refused spec must not leave its label behind either.
  EXPECT_FALSE(window_exists("page"));
}

TEST(Monitors, WorkAreasAndScaleInPhysicalPixels) {
  const auto primary = primary_monitor();
  ASSERT_TRUE(primary);
  const Rect& bounds = primary->bounds;
  const Rect& work = primary->monitor.work_area;
  EXPECT_GT(bounds.width, 0);
  // The work area may equal the bounds, as when no taskbar takes up space, so these comparisons
  // allow equality.
  EXPECT_GE(work.x, bounds.x);
  EXPECT_GE(work.y, bounds.y);
  EXPECT_LE(work.x + work.width, bounds.x + bounds.width);
  EXPECT_LE(work.y + work.height, bounds.y + bounds.height);
  EXPECT_EQ(primary->monitor.scale, expected_dpi() / 96.0);

  // The centre is worked out from the bounds' own origin, as a monitor need not start at (0, 0).
  const auto centre = monitor_at(static_cast<std::int32_t>(bounds.x + bounds.width / 2),
                                 static_cast<std::int32_t>(bounds.y + bounds.height / 2));
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->work_area.width, work.width);
  EXPECT_EQ(centre->scale, primary->monitor.scale);
  // Off every monitor there is none, not the nearest.
  EXPECT_FALSE(monitor_at(-100000, -100000));
}

TEST(Monitors, TheTextScaleIsTheSystemsSetting) {
  // This test has no fixture to clean up after it, so it destroys the window itself at the end.
  ASSERT_TRUE(create_window(popover_spec("text-scale")));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  struct Case {
    std::optional<DWORD> percent;
    double scale;
  };
  // A missing value and 0 both mean no scaling, 1.0; otherwise the percentage is divided by 100,
  // so 225 gives 2.25.
  for (const Case c :
       {Case{std::nullopt, 1.0}, Case{100, 1.0}, Case{125, 1.25}, Case{225, 2.25}, Case{0, 1.0}}) {
    // For the missing value, -1 turns into 4294967295 as a DWORD, which marks that case in a
    // failure's trace.
    SCOPED_TRACE(c.percent.value_or(-1));
    if (c.percent) {
      RegSetValueExW(key, L"TextScaleFactor", 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&*c.percent), sizeof(DWORD));
    } else {
      RegDeleteValueW(key, L"TextScaleFactor");
    }
    // No change message is sent after the write, so the new value has to show up in the very next
    // call.
    EXPECT_EQ(text_scale("text-scale"), c.scale);
  }
  RegDeleteValueW(key, L"TextScaleFactor");
  RegCloseKey(key);
  DestroyWindow(win32::window_of("text-scale"));
  // The scale is asked for by window, so once the window is gone there is no answer, not a default
  // of 1.0.
  EXPECT_EQ(text_scale("text-scale"), std::nullopt);
}

}  // namespace
}  // namespace zelto::platform::test
