#pragma once

#include <cstddef>

#include "lib/http.h"
#include "status/status.h"

// The poller's decisions, apart from its request and what it does with them (poller.h).

namespace zelto {

// A real overview is a few KiB and grows by a line per alert; 1 MiB is some hundred times that and
// its document takes at most some tens of MiB. Anything larger is not an overview.
inline constexpr std::size_t kMaxOverview = 1024 * 1024;

// What an answer of the overview endpoint means: 401 is "signed-out"; no answer, a status outside
// 2xx, a body not read in full or not one JSON value is the unreachable status that keeps `prev`'s
// readings; a document is the status derived from it.
Status poll_outcome(const HttpResult& result, const Status& prev);

// What a poll cycle brings up of its own accord.
enum class Prompt {
  none,
  sign_in,  // the dashboard window at the sign-in page
  welcome,  // the popover, to ask the welcome question
};
// The first cycle takes a signed-out user to the sign-in page; a user who has not yet answered
// the welcome question gets the popover on the first cycle, or on the first one signed in after
// being signed out.
Prompt poll_prompt(bool first, const Status& prev, const Status& next, bool asked_login_item);

}  // namespace zelto
