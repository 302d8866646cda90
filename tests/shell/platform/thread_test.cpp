// Work handed to the UI thread from anywhere.

#include "harness.h"

#include <atomic>
#include <thread>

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
  std::thread worker([&] { post([&] { order.push_back(on_ui_thread() ? 3 : -3); }); });
  worker.join();
  EXPECT_TRUE(wait_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Threads, CallRunsAtOnceOnTheUiThread) {
  bool ran = false;
  call([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Threads, CallFromAnotherThreadWaitsForTheUiThread) {
  std::atomic<bool> finished = false;
  bool ran_on_ui = false;
  std::optional<bool> visible;
  std::optional<std::string> url;
  std::thread poller([&] {
    call([&] { ran_on_ui = on_ui_thread(); });
    // Window queries from elsewhere are answered by the UI thread too (whether a window is there
    // and shows is known without it).
    visible = is_visible(plain_window);
    url = current_url(plain_window);
    finished = true;
  });
  EXPECT_TRUE(wait_until([&] { return finished.load(); }));
  poller.join();
  EXPECT_TRUE(ran_on_ui);
  EXPECT_EQ(visible, false);
  EXPECT_EQ(url, std::string(webkit_web_view_get_uri(gtk::web_view_of(plain_window))));
}

}  // namespace
}  // namespace zelto::platform::test
