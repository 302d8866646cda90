#pragma once

// One running copy per user, without a session bus: a lock held for the life of the running copy
// and a socket on which it takes the hand-over of a second start. Neither needs a display, so a
// second start hands over before it would open one.

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::xdg {

// The per-user folder that holds the lock and the socket: $XDG_RUNTIME_DIR/<app_id>, or, with no
// runtime folder, /tmp/<app_id>-<uid> (local to the machine, as a lock and a socket must be).
std::filesystem::path instance_folder(std::string_view app_id);

struct Claim {
  // This process is the one running copy (also when no guard could be set up at all: then the
  // start goes on unguarded rather than not at all).
  bool first = false;
  // The running copy's listening socket, for serve_second_starts; -1 without one.
  int listener = -1;
};

// Takes the lock in `folder` and listens there, or, when another copy holds it, hands this start
// over to that copy and waits up to `patience` for its answer. Fails when this start is a second
// one that could not hand over.
Result<Claim> claim_instance(const std::filesystem::path& folder,
                             std::chrono::milliseconds patience);

// In the running copy: `on_second_start` runs on the default main context for every start that
// hands over. Call it once the program is ready to open its windows.
void serve_second_starts(int listener, std::function<void()> on_second_start);

}  // namespace zelto::xdg
