// A service that answers after 4 seconds, or sends its answer's body over 4 seconds: a request
// limited to 1 second gives up and the poller moves on. (The program's limit is 20 seconds.)

#include <stdlib.h>

#include <chrono>
#include <variant>

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "lib/poller.h"
#include "lib/shared.h"
#include "support/devservice.h"

namespace zelto {
namespace {

TEST(FetchStatus, SlowAnswerIsUnreachable) {
  auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(started);
  const auto& service = started.value();
  ASSERT_FALSE(service.set_scenario({{"delay_ms", 4000}, {"require_session", false}}));
  ::setenv("ZELTO_URL", service.http_url.c_str(), 1);
  fake::reset();
  fake::state().windows["popover"] = fake::Window{};
  auto s = std::make_unique<Shared>();
  s->client = build_http_client(std::chrono::seconds(1)).value();
  register_shared(std::move(s));

  const Status prev = derive_status(sample_overview());
  EXPECT_EQ(fetch_status(prev), unreachable_status(prev));
  // The head comes at once, the body a few bytes at a time.
  ASSERT_FALSE(service.set_scenario({{"trickle_ms", 4000}, {"require_session", false}}));
  EXPECT_EQ(fetch_status(prev), unreachable_status(prev));
  // The service stays usable for the next cycle.
  ASSERT_FALSE(service.set_scenario({{"require_session", false}}));
  EXPECT_EQ(fetch_status(prev).state, "live");
}

}  // namespace
}  // namespace zelto
