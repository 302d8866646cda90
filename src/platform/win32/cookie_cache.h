#pragma once

// The store's last answer of a cookie header, kept so that a poll costs the UI thread and the
// browser process nothing while no page could have changed the cookies. The web view tells of no
// change to its store; the host forgets the answer whenever one could have happened: a page's
// navigation, a response to one of its requests (either may set a cookie), a browser made anew.
// It is also forgotten when its first cookie expires. Any thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zelto::platform::win32 {

class CookieCache {
 public:
  using Clock = std::chrono::system_clock;

  // The header kept for `url`, unless something forgot it or a cookie of it has expired by `now`.
  std::optional<std::string> lookup(const std::string& url, Clock::time_point now) const;
  // Before asking the store: the count of forgettings its answer has to match to be kept.
  std::uint64_t generation() const;
  // The store's answer for `url`, asked at `generation`; `expires` is the soonest expiry of its
  // cookies (nullopt when all of them last the session). Dropped when something was forgotten
  // meanwhile: the answer may be from before the change.
  void store(std::uint64_t generation, const std::string& url, std::string header,
             std::optional<Clock::time_point> expires);
  void forget();

 private:
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::optional<std::string> url_;
  std::string header_;
  std::optional<Clock::time_point> expires_;
};

// The soonest expiry of cookies whose expiry the web view gives in seconds since 1970, a negative
// number for a session cookie; nullopt when there is none.
std::optional<CookieCache::Clock::time_point> soonest_expiry(
    std::optional<CookieCache::Clock::time_point> so_far, double expires_seconds);

}  // namespace zelto::platform::win32
