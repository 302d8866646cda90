/*
 * Turns show, hide and countdown events into steps for the host, from two pieces of state: armed_
 * and the kept address.
 */
#include "platform/win32/page_release.h"

namespace zelto::platform::win32 {

ReleaseStep PageRelease::hidden() {
  if (!after_ || kept_) return ReleaseStep::nothing;
  armed_ = true;
  return ReleaseStep::arm;
}

ReleaseStep PageRelease::to_show() {
  const bool was_armed = armed_;
  armed_ = false;
  // The address stays kept, so another show before loaded() asks for the reload again.
  if (kept_) return ReleaseStep::reload;
  return was_armed ? ReleaseStep::disarm : ReleaseStep::nothing;
}

ReleaseStep PageRelease::due(bool loading, bool visible, const std::string& address) {
  if (!armed_) return ReleaseStep::disarm;  // a late tick of a countdown already stopped
  // armed_ stays set, so the next tick decides afresh.
  if (loading && !visible) return ReleaseStep::wait;
  armed_ = false;
  if (visible || address.empty()) return ReleaseStep::disarm;
  kept_ = address;
  return ReleaseStep::release;
}

void PageRelease::loaded() {
  kept_.reset();
}

}  // namespace zelto::platform::win32
