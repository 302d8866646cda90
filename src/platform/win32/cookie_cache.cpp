/*
 * Keeps one cookie header under a mutex, tied to its URL and expiry. After a miss in lookup(), a
 * caller reads generation(), asks the store and hands that number to store(), which drops the
 * answer if forget() ran in between.
 */
#include "platform/win32/cookie_cache.h"

#include <cmath>
#include <utility>

namespace zelto::platform::win32 {

std::optional<std::string> CookieCache::lookup(const std::string& url,
                                               Clock::time_point now) const {
  const std::lock_guard lock(mutex_);
  // An unset url_ equals no string, so forget() need not clear the header or expiry. An expiry
  // equal to `now` already counts as past.
  if (url_ != url || (expires_ && now >= *expires_)) return std::nullopt;
  return header_;
}

std::uint64_t CookieCache::generation() const {
  const std::lock_guard lock(mutex_);
  return generation_;
}

void CookieCache::store(std::uint64_t generation, const std::string& url, std::string header,
                        std::optional<Clock::time_point> expires) {
  const std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  url_ = url;
  header_ = std::move(header);
  expires_ = expires;
}

void CookieCache::forget() {
  const std::lock_guard lock(mutex_);
  ++generation_;
  url_.reset();
}

std::optional<CookieCache::Clock::time_point> soonest_expiry(
    std::optional<CookieCache::Clock::time_point> so_far, double expires_seconds) {
  if (!std::isfinite(expires_seconds) || expires_seconds < 0) return so_far;
  // Whole seconds are what a cookie's expiry has; beyond the clock's range it never comes.
  constexpr double kLatest = 1e11;
  // Checked before the cast, which could not hold a huge double.
  if (expires_seconds > kLatest) return so_far;
  // Rounded down, 12.9 becomes 12, so the answer is never kept past the cookie's expiry.
  const CookieCache::Clock::time_point at{
      std::chrono::seconds(static_cast<std::int64_t>(std::floor(expires_seconds)))};
  if (!so_far || at < *so_far) return at;
  return so_far;
}

}  // namespace zelto::platform::win32
