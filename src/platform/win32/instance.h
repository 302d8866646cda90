#pragma once

// One running copy per user: a named mutex held for the life of the running copy, and a
// message-only window on which it takes the hand-over of a second start. Neither needs the web
// view or a visible window, so a second start hands over before it would make any.

#include "base/result.h"

#include <chrono>
#include <functional>
#include <string>

namespace zelto::platform::win32 {

struct Claim {
  // This process is the one running copy (also when no guard could be set up at all: then the
  // start goes on unguarded rather than not at all).
  bool first = false;
};

// Takes the per-user mutex for `app_id`, or, when another copy holds it, hands this start over to
// that copy, waiting up to `patience` for it to take it. Fails when this start is a second one
// that could not hand over.
Result<Claim> claim_instance(const std::string& app_id, std::chrono::milliseconds patience);

// In the running copy, once it is ready to open its windows: `on_second_start` runs on the UI
// thread for every start that hands over. UI thread.
void serve_second_starts(const std::string& app_id, std::function<void()> on_second_start);

}  // namespace zelto::platform::win32
