// The web view host's decisions that need no runtime: when a hidden page is released and loaded
// again, what a process failure calls for, how often a web view is tried, the cookie header kept
// for the poller, and the page's answer that it has drawn.

#include "platform/win32/cookie_cache.h"
#include "platform/win32/page_release.h"
#include "platform/win32/web_pure.h"
#include "platform/win32/web_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::platform::win32 {
namespace {

using namespace std::chrono_literals;

const std::string kDashboard = "https://zelto.example.com/dashboard";

TEST(PageRelease, AHiddenPageIsReleasedWhenDueAndLoadedAgainAtItsAddressOnTheNextShow) {
  PageRelease release(5min);
  EXPECT_EQ(release.hidden(), ReleaseStep::arm);
  EXPECT_TRUE(release.armed());
  EXPECT_EQ(release.due(false, false, kDashboard), ReleaseStep::release);
  EXPECT_TRUE(release.released());
  EXPECT_FALSE(release.armed());
  EXPECT_EQ(release.kept_address(), kDashboard);
  // Hidden again while released: nothing more to give back.
  EXPECT_EQ(release.hidden(), ReleaseStep::nothing);
  EXPECT_EQ(release.to_show(), ReleaseStep::reload);
  EXPECT_EQ(release.kept_address(), kDashboard) << "kept until the host has loaded it";
  release.loaded();
  EXPECT_FALSE(release.released());
  EXPECT_EQ(release.to_show(), ReleaseStep::nothing);
  // And the next hide counts down anew.
  EXPECT_EQ(release.hidden(), ReleaseStep::arm);
}

TEST(PageRelease, TheCountdownStopsOnShowAndWaitsForAPageStillLoading) {
  struct Case {
    const char* name;
    bool loading;
    bool visible;
    std::string address;
    ReleaseStep step;
  };
  const Case cases[] = {
      {"a loaded hidden page goes", false, false, kDashboard, ReleaseStep::release},
      // It would lose where it was going: another round.
      {"a page still loading waits", true, false, kDashboard, ReleaseStep::wait},
      {"a window that shows after all keeps its page", false, true, kDashboard,
       ReleaseStep::disarm},
      {"a shown page still loading keeps it too", true, true, kDashboard, ReleaseStep::disarm},
      {"a view at no address has nothing to load again", false, false, "", ReleaseStep::disarm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRelease release(1s);
    release.hidden();
    EXPECT_EQ(release.due(c.loading, c.visible, c.address), c.step);
    EXPECT_EQ(release.released(), c.step == ReleaseStep::release);
    EXPECT_EQ(release.armed(), c.step == ReleaseStep::wait);
  }

  PageRelease release(1s);
  release.hidden();
  EXPECT_EQ(release.due(true, false, kDashboard), ReleaseStep::wait);
  EXPECT_EQ(release.due(false, false, kDashboard), ReleaseStep::release) << "loaded by the next";

  PageRelease shown(1s);
  shown.hidden();
  EXPECT_EQ(shown.to_show(), ReleaseStep::disarm);
  // A tick of the stopped countdown that was already on its way releases nothing.
  EXPECT_EQ(shown.due(false, false, kDashboard), ReleaseStep::disarm);
  EXPECT_FALSE(shown.released());
}

TEST(PageRelease, APageWithoutADelayIsNeverReleased) {
  PageRelease never;
  EXPECT_EQ(never.hidden(), ReleaseStep::nothing);
  EXPECT_EQ(never.to_show(), ReleaseStep::nothing);
  EXPECT_FALSE(never.released());
}

TEST(PageRelease, ANavigationWhileReleasedLoadsThatPageInsteadOfTheKeptOne) {
  PageRelease release(1s);
  release.hidden();
  release.due(false, false, kDashboard);
  release.loaded();  // the program navigated the window meanwhile
  EXPECT_EQ(release.to_show(), ReleaseStep::nothing);
  EXPECT_EQ(release.kept_address(), std::nullopt);
}

TEST(ProcessFailures, EachKindCallsForItsRecovery) {
  struct Case {
    int web_view_kind;
    ProcessFailure kind;
    Recovery fresh;  // the first report of a failure
  };
  const Case cases[] = {
      {0, ProcessFailure::browser, Recovery::recreate},
      {1, ProcessFailure::renderer, Recovery::reload},
      {2, ProcessFailure::unresponsive, Recovery::reload},
      {3, ProcessFailure::frame, Recovery::nothing},
      {4, ProcessFailure::helper, Recovery::nothing},  // utility
      {6, ProcessFailure::helper, Recovery::nothing},  // GPU
      {9, ProcessFailure::helper, Recovery::nothing},  // unknown
      {42, ProcessFailure::helper, Recovery::nothing},
  };
  const auto now = std::chrono::steady_clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.web_view_kind);
    EXPECT_EQ(process_failure_kind(c.web_view_kind), c.kind);
    FailureLog log;
    EXPECT_EQ(recover(c.kind, false, log, now), c.fresh);
    // Another view's report of the same dead browser, or a hung renderer's report again before
    // its reload started: the recovery under way is all.
    FailureLog handling;
    EXPECT_EQ(recover(c.kind, true, handling, now), Recovery::nothing);
  }
}

TEST(ProcessFailures, APageThatKeepsFailingIsGivenUpOnUntilTheFailuresAreOld) {
  for (const ProcessFailure kind : {ProcessFailure::renderer, ProcessFailure::browser}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Recovery again = kind == ProcessFailure::browser ? Recovery::recreate : Recovery::reload;
    FailureLog log;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    for (std::size_t i = 0; i < kRecoveriesPerSpan; ++i) {
      EXPECT_EQ(recover(kind, false, log, now), again) << i;
      now += 10s;
    }
    EXPECT_EQ(recover(kind, false, log, now), Recovery::give_up);
    // Reports of a failure already handled are not counted against the page.
    FailureLog handled;
    for (int i = 0; i < 10; ++i) recover(kind, true, handled, now);
    EXPECT_EQ(recover(kind, false, handled, now), again);
    // Failures a span apart are each a first one.
    FailureLog rare;
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(recover(kind, false, rare, now), again) << i;
      now += kFailureSpan;
    }
  }
}

TEST(ProcessFailures, TheLogCountsTheFailuresOfTheLastSpan) {
  FailureLog log;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_EQ(log.note(start), 1u);
  EXPECT_EQ(log.note(start + 30s), 2u);
  EXPECT_EQ(log.note(start + kFailureSpan - 1ms), 3u);
  EXPECT_EQ(log.note(start + kFailureSpan), 3u) << "the first is a span old";
  EXPECT_EQ(log.note(start + 30s + 2 * kFailureSpan), 1u);
}

TEST(Creation, AFailedWebViewIsTriedAgainAFewTimesWithGrowingWaits) {
  std::vector<std::chrono::milliseconds> waits;
  std::size_t failures = 1;
  for (; const auto wait = retry_delay(failures); ++failures) waits.push_back(*wait);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms}));
  EXPECT_EQ(failures, kCreationAttempts) << "tries in all, the first one included";
  EXPECT_EQ(retry_delay(0), std::nullopt) << "nothing failed: nothing to wait for";
  EXPECT_EQ(retry_delay(100), std::nullopt);
}

TEST(CookieCache, TheHeaderIsKeptForItsUrlUntilSomethingCouldHaveChangedTheStore) {
  using Clock = CookieCache::Clock;
  const auto now = Clock::now();
  const std::string url = "https://zelto.example.com/api/status";
  CookieCache cache;
  EXPECT_EQ(cache.lookup(url, now), std::nullopt);
  cache.store(cache.generation(), url, "session=abc", std::nullopt);
  EXPECT_EQ(cache.lookup(url, now), "session=abc");
  EXPECT_EQ(cache.lookup(url, now + 24h), "session=abc") << "session cookies do not expire";
  EXPECT_EQ(cache.lookup("https://zelto.example.com/other", now), std::nullopt);
  // An empty header is an answer too: no cookies.
  cache.store(cache.generation(), url, "", std::nullopt);
  EXPECT_EQ(cache.lookup(url, now), "");

  cache.forget();
  EXPECT_EQ(cache.lookup(url, now), std::nullopt);

  // An answer asked for before a change is not kept: it may be from before it.
  const auto asked = cache.generation();
  cache.forget();
  cache.store(asked, url, "session=old", std::nullopt);
  EXPECT_EQ(cache.lookup(url, now), std::nullopt);
  cache.store(cache.generation(), url, "session=new", now + 10min);
  EXPECT_EQ(cache.lookup(url, now + 10min - 1s), "session=new");
  EXPECT_EQ(cache.lookup(url, now + 10min), std::nullopt) << "its first cookie has expired";
}

TEST(CookieCache, TheSoonestExpiryOfTheCookiesIsKept) {
  using Clock = CookieCache::Clock;
  const Clock::time_point at_1000{std::chrono::seconds(1000)};
  const Clock::time_point at_2000{std::chrono::seconds(2000)};
  struct Case {
    const char* name;
    std::optional<Clock::time_point> so_far;
    double expires;
    std::optional<Clock::time_point> soonest;
  };
  const Case cases[] = {
      {"the first with an expiry", std::nullopt, 2000.5, at_2000},
      {"a sooner one", at_2000, 1000, at_1000},
      {"a later one", at_1000, 2000, at_1000},
      {"a session cookie", at_1000, -1, at_1000},
      {"only session cookies", std::nullopt, -1, std::nullopt},
      {"no number", at_1000, std::nan(""), at_1000},
      {"beyond any clock", std::nullopt, 1e300, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(soonest_expiry(c.so_far, c.expires), c.soonest);
  }
}

TEST(DrawnShow, OnlyThePagesAnswerWithItsSerialCounts) {
  const std::string request = drawn_request(41);
  EXPECT_NE(request.find("requestAnimationFrame"), std::string::npos);
  EXPECT_NE(request.find("drawn: 41"), std::string::npos);
  struct Case {
    const char* text;
    std::optional<std::uint64_t> serial;
  };
  const Case cases[] = {
      {R"({"drawn":41})", 41},
      {R"({"drawn":0})", 0},
      {R"({"drawn":-1})", std::nullopt},
      {R"({"drawn":1.5})", std::nullopt},
      {R"({"drawn":"41"})", std::nullopt},
      {R"({"drawn":41,"id":1,"command":"quit"})", std::nullopt},  // a bridge call is no answer
      {R"({"id":1,"command":"quit"})", std::nullopt},
      {R"([41])", std::nullopt},
      {R"({"drawn":)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drawn_answer(c.text), c.serial);
  }
}

}  // namespace
}  // namespace zelto::platform::win32
