// The poller's own thread against the stand-in service: its schedule and wake-ups. A separate
// program, because the loop never ends.

#include <stdlib.h>

#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "lib/poller.h"
#include "lib/shared.h"
#include "support/devservice.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using testing::DevService;

std::size_t wait_requests(const DevService& service, std::size_t at_least,
                          std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::size_t n = 0;
  while ((n = service.requests().size()) < at_least && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  return n;
}

TEST(PollLoop, WakeUpsDuringACycleGiveOneMoreCycle) {
  auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(started) << started.error().message;
  const auto& service = started.value();
  // Each answer takes a while, so the wake-ups below land inside a cycle.
  ASSERT_FALSE(service.set_scenario({{"delay_ms", 800}, {"require_session", false}}));
  ::setenv("ZELTO_URL", service.http_url.c_str(), 1);

  fake::reset();
  fake::state().windows["popover"] = fake::Window{};
  auto s = std::make_unique<Shared>();
  s->client = build_http_client(PollSchedule{}.request_limit).value();
  s->settings.set(Settings{.asked_login_item = true});
  register_shared(std::move(s));

  std::thread(poll_loop, PollSchedule{}).detach();
  ASSERT_GE(wait_requests(service, 1, 20s), 1u) << "the first cycle starts at once";
  wake_poller();
  wake_poller();
  wake_poller();
  EXPECT_EQ(wait_requests(service, 2, 20s), 2u);
  // The interval is 30 seconds now: a third request within a few seconds would be a second
  // extra cycle.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(shared().status.get().state, "live");
  // The poller thread goes on waiting out its 30 seconds on Shared, which is never freed, while
  // the program ends.
}

}  // namespace
}  // namespace zelto
