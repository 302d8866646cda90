// Work handed to the UI thread from anywhere.

#include <atomic>
#include <thread>

#include "harness.h"

namespace zelto::platform::test {
namespace {

TEST(Threads, TheTestsRunOnTheUiThread) {
  EXPECT_TRUE(on_ui_thread());
}

TEST(Threads, PostedWorkRunsLaterOnTheUiThreadInOrder) {
  std::vector<int> order;
  post([&] { order.push_back(1); });
  post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());  // later, even when posted on the UI thread
  std::thread worker([&] {
    for (int i = 3; i <= 1000; ++i) post([&, i] { order.push_back(on_ui_thread() ? i : -i); });
  });
  worker.join();
  EXPECT_TRUE(wait_until([&] { return order.size() == 1000; }));
  std::vector<int> expected(1000);
  for (int i = 0; i < 1000; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(order, expected);
}

TEST(Threads, CallRunsAtOnceOnTheUiThread) {
  bool ran = false;
  call([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Threads, CallFromAnotherThreadWaitsForTheUiThread) {
  std::atomic<bool> finished = false;
  bool ran_on_ui = false;
  bool waited = false;
  std::optional<bool> exists;
  std::thread poller([&] {
    bool ran = false;
    call([&] {
      ran_on_ui = on_ui_thread();
      ran = true;
    });
    waited = ran;  // done by the time call() came back
    // Window queries from elsewhere are answered by the UI thread too.
    exists = window_exists("nothing by this label");
    finished = true;
  });
  EXPECT_TRUE(wait_until([&] { return finished.load(); }));
  poller.join();
  EXPECT_TRUE(ran_on_ui);
  EXPECT_TRUE(waited);
  EXPECT_EQ(exists, false);
}

// A menu, a message box or a window being moved runs a loop of its own.
std::atomic<bool> modal_work_ran = false;
bool in_modal_loop = false;
bool ran_in_modal_loop = false;
int modal_ticks = 0;

void CALLBACK close_box_when_done(HWND, UINT, UINT_PTR, DWORD) {
  // Closed once the work ran, or after a few seconds without it.
  if (!modal_work_ran && ++modal_ticks < 500) return;
  if (HWND box = FindWindowW(nullptr, L"modal")) PostMessageW(box, WM_CLOSE, 0, 0);
}

TEST(Threads, WorkFromAnotherThreadRunsWhileAModalLoopRuns) {
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, close_box_when_done);
  in_modal_loop = true;
  std::thread worker([] {
    call([] {
      ran_in_modal_loop = in_modal_loop;
      modal_work_ran = true;
    });
  });
  MessageBoxW(nullptr, L"while work is posted", L"modal", MB_OK);
  in_modal_loop = false;
  KillTimer(nullptr, timer);
  EXPECT_TRUE(wait_until([] { return modal_work_ran.load(); }));
  worker.join();
  EXPECT_TRUE(ran_in_modal_loop);
}

}  // namespace
}  // namespace zelto::platform::test
