#pragma once

#include <string>

#include "status/status.h"

namespace zelto {

// What the popover page renders; built afresh every time.
struct View {
  Status status;
  bool login_item = false;
  bool notify_power = true;
  bool asked_login_item = false;
  bool sample = false;
  std::string version;
};

View build_view();

// Compact JSON in key order: status, loginItem, notifyPower, askedLoginItem, sample, version.
std::string view_text(const View& view);

// Sends the View as "zelto://state" to the popover page; delivery failures are ignored.
void emit_state();

}  // namespace zelto
