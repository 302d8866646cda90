/*
 * Gathers settings, status and the login item into one value, which becomes JSON text and goes to
 * the popover page.
 */
#include "lib/view.h"

#include "lib/manifest.h"
#include "lib/shared.h"
#include "platform/platform.h"

namespace zelto {

View build_view() {
  Shared& s = shared();
  View v;
  // One copy serves the three fields below, so they come from the same state of the settings.
  const Settings settings = s.settings.get();
  v.notify_power = settings.notify_power;
  v.asked_login_item = settings.asked_login_item;
  v.sample = settings.sample;
  v.status = s.status.get();
  // An unknown registration state is shown as off.
  v.login_item = platform::autostart_registered().value_or(false);
  v.version = kVersion;
  return v;
}

std::string view_text(const View& v) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["status"] = status_json(v.status);
  j["loginItem"] = v.login_item;
  j["notifyPower"] = v.notify_power;
  j["askedLoginItem"] = v.asked_login_item;
  j["sample"] = v.sample;
  j["version"] = v.version;
  // Invalid UTF-8 in a string is replaced instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void emit_state() {
  platform::emit(kPopoverLabel, "zelto://state", view_text(build_view()));
}

}  // namespace zelto
