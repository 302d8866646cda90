// The cookie header for a URL from the web views' cookie store, asked from any thread.

#include "harness.h"

#include <thread>

namespace zelto::platform::test {
namespace {

// Asks from a thread of its own, as the poller does, while the UI thread goes on.
std::optional<std::string> cookie_header_elsewhere(const std::string& url) {
  std::optional<std::optional<std::string>> answer;
  std::thread poller([&] {
    auto header = cookie_header(url);
    call([&] { answer = std::move(header); });
  });
  EXPECT_TRUE(wait_until([&] { return answer.has_value(); }));
  poller.join();
  return answer.value_or(std::nullopt);
}

TEST(Cookies, TheHeaderHoldsWhatPagesSetForTheUrlInTheStoresOrder) {
  Server server;
  ASSERT_TRUE(load(plain_window, server.url("/cookies/set")));
  const struct {
    std::string url;
    std::string header;
  } cases[] = {
      {server.url("/cookies/page"), "a=1; b=2"}, {server.url("/cookies"), "a=1; b=2"},
      {server.url("/elsewhere"), "c=3"},         {server.url("/"), ""},
      {"http://localhost:1/cookies/page", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(cookie_header(c.url), c.header);
    EXPECT_EQ(cookie_header_elsewhere(c.url), c.header);
  }
}

TEST(Cookies, AnAddressThatIsNoUrlGetsAnAnswerToo) {
  // Whatever the store makes of it, the asker is not left waiting.
  for (const char* url : {"", "not a url", "zelto-test://localhost/pages/plain.html"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(cookie_header(url).value_or(""), "");
    EXPECT_EQ(cookie_header_elsewhere(url).value_or(""), "");
  }
}

}  // namespace
}  // namespace zelto::platform::test
