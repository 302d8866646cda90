#include "lib/commands.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/dashboard.h"
#include "lib/manifest.h"
#include "lib/poller.h"
#include "lib/popover.h"
#include "lib/shared.h"
#include "lib/view.h"

namespace zelto {
namespace {

using nlohmann::json;

platform::Reply ok(std::string result = "null") {
  return {true, std::move(result), {}};
}
platform::Reply error(std::string message) {
  return {false, "null", std::move(message)};
}

// Reads one named argument; nullopt when missing or of the wrong JSON type.
template <typename T>
std::optional<T> argument(const json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) return it->get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    if (it->is_number()) return it->get<double>();
  } else {
    if (it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

platform::Reply argument_error(std::string_view command, std::string_view key,
                               std::string_view kind) {
  return error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: expected " + std::string(kind));
}

platform::Reply set_login_item(bool enabled) {
  const Result<void> set = platform::set_autostart(enabled);
  update_settings(&Settings::asked_login_item, true);
  if (!set) return error(set.error().message);
  return ok(platform::autostart_registered().value_or(false) ? "true" : "false");
}

platform::Reply dispatch(const std::string& name, const json& args) {
  const auto need_bool = [&](const char* key) { return argument<bool>(args, key); };
  if (name == "get_state") return ok(view_text(build_view()));
  if (name == "refresh") {
    wake_poller();
    return ok();
  }
  if (name == "open_zelto") {
    const auto place = argument<std::string>(args, "place");
    if (!place) return argument_error(name, "place", "a string");
    open_dashboard(*place == "login" ? "/dashboard/login" : "/dashboard");
    return ok();
  }
  if (name == "set_sample") {
    const auto enabled = need_bool("enabled");
    if (!enabled) return argument_error(name, "enabled", "a boolean");
    update_settings(&Settings::sample, *enabled);
    wake_poller();
    return ok();
  }
  if (name == "set_notify_power") {
    const auto enabled = need_bool("enabled");
    if (!enabled) return argument_error(name, "enabled", "a boolean");
    update_settings(&Settings::notify_power, *enabled);
    return ok();
  }
  if (name == "set_login_item") {
    const auto enabled = need_bool("enabled");
    if (!enabled) return argument_error(name, "enabled", "a boolean");
    return set_login_item(*enabled);
  }
  if (name == "dismiss_welcome") {
    update_settings(&Settings::asked_login_item, true);
    return ok();
  }
  if (name == "fit_popover") {
    const auto height = argument<double>(args, "height");
    if (!height) return argument_error(name, "height", "a number");
    fit_popover(*height);
    return ok();
  }
  if (name == "hide_popover") {
    hide_popover();
    return ok();
  }
  if (name == "quit") platform::exit(0);
  return error("command " + name + " not found");
}

}  // namespace

platform::Reply handle_call(const platform::Call& call) {
  switch (check_call(call)) {
    case CallCheck::not_granted:
      return error("command " + call.command + " not allowed");
    case CallCheck::unknown_command:
      return error("command " + call.command + " not found");
    case CallCheck::allowed:
      break;
  }
  json args = json::parse(call.args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) return error("arguments must be an object");
  return dispatch(call.command, args);
}

void update_settings(bool Settings::*field, bool value) {
  Shared& s = shared();
  // The lock stays held over the write, so the file sees changes in the order they were made.
  s.settings.with([&](Settings& settings) {
    settings.*field = value;
    save_settings(s.settings_path, settings);
  });
  emit_state();
}

}  // namespace zelto
