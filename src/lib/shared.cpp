#include "lib/shared.h"

#include <cassert>

namespace zelto {
namespace {
Shared* the_shared = nullptr;
}  // namespace

void WakeSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  cv_.notify_one();
}

bool WakeSignal::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const bool woken = cv_.wait_for(lock, timeout, [this] { return pending_; });
  pending_ = false;
  return woken;
}

void register_shared(std::unique_ptr<Shared> shared) {
  // Never destroyed while the program runs: it ends through _exit, so no destructor can run
  // under the poller's feet. Only tests register a second one, and they free the first.
  delete the_shared;
  the_shared = shared.release();
}

Shared& shared() {
  assert(the_shared != nullptr);
  return *the_shared;
}

void wake_poller() {
  shared().wake.raise();
}

}  // namespace zelto
