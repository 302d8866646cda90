#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/http.h"
#include "lib/settings.h"
#include "status/status.h"

namespace zelto {

// A value with its own lock, held only for a copy or a store. No code path holds two at once.
template <typename T>
class Guarded {
 public:
  explicit Guarded(T value = T{}) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs `fn` on the value with the lock held (the settings write keeps it for the file).
  template <typename Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// Like a semaphore that never counts above one: raising it while nobody waits leaves one
// pending wake-up, raising it again adds nothing.
class WakeSignal {
 public:
  void raise();
  // Waits until raised or `timeout` passed; consumes a pending wake-up. True when woken.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

using MonotonicTime = std::chrono::steady_clock::time_point;

// The program's one record of live state.
struct Shared {
  std::filesystem::path settings_path;
  std::shared_ptr<HttpClient> client;
  WakeSignal wake;
  Guarded<Status> status;
  Guarded<std::optional<MonotonicTime>> popover_hidden_at;
  Guarded<double> popover_height{720.0};
  Guarded<double> popover_width{340.0};  // grows with the desktop's text scale
  Guarded<Settings> settings;
};

// Registers the one Shared; it lives until the process ends.
void register_shared(std::unique_ptr<Shared> shared);
// The registered record. Only called after setup registered it.
Shared& shared();

// Raises the poller's wake-up signal; never blocks.
void wake_poller();

}  // namespace zelto
