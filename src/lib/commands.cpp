/*
 * Answers the calls that pages make to the program. handle_call checks the permission, parses the
 * arguments as a JSON object and runs the matching entry of kPageCommands. The command reads its
 * named arguments through argument<T>() and gives back a Reply, made by ok() or error(). Commands
 * that change a flag go through update_settings, which saves the settings and then broadcasts the
 * state.
 */
#include "lib/commands.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/dashboard.h"
#include "lib/manifest.h"
#include "lib/page_commands.h"
#include "lib/popover.h"
#include "lib/shared.h"
#include "lib/view.h"

namespace zelto {
namespace {

using nlohmann::json;

// The result is JSON text, so a command with nothing to give back answers "null".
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
  // Types are not converted: for a bool, both 1 and "true" give nullopt. An integer does pass as a
  // double, so 480 reads as 480.0. A T other than bool or double is read as a string.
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
  // The question counts as asked even when the change failed, so this comes before the error
  // check.
  update_settings(&Settings::asked_login_item, true);
  if (!set) return error(set.error().message);
  // Answers with the registration read back from the platform, not with the requested value; if it
  // cannot be read, the answer is "false".
  return ok(platform::autostart_registered().value_or(false) ? "true" : "false");
}

}  // namespace

namespace command {

platform::Reply get_state(const std::string&, const json&) {
  return ok(view_text(build_view()));
}

platform::Reply refresh(const std::string&, const json&) {
  wake_poller();
  return ok();
}

platform::Reply open_zelto(const std::string& name, const json& args) {
  const auto place = argument<std::string>(args, "place");
  if (!place) return argument_error(name, "place", "a string");
  // Any place other than "login" opens the dashboard's front page; it is not an error.
  open_dashboard(*place == "login" ? "/dashboard/login" : "/dashboard");
  return ok();
}

platform::Reply set_sample(const std::string& name, const json& args) {
  const auto enabled = argument<bool>(args, "enabled");
  if (!enabled) return argument_error(name, "enabled", "a boolean");
  update_settings(&Settings::sample, *enabled);
  // Woken only after the flag is stored, so the poll that follows can see the new value.
  wake_poller();
  return ok();
}

platform::Reply set_notify_power(const std::string& name, const json& args) {
  const auto enabled = argument<bool>(args, "enabled");
  if (!enabled) return argument_error(name, "enabled", "a boolean");
  update_settings(&Settings::notify_power, *enabled);
  return ok();
}

platform::Reply set_login_item(const std::string& name, const json& args) {
  const auto enabled = argument<bool>(args, "enabled");
  if (!enabled) return argument_error(name, "enabled", "a boolean");
  // The qualifier is needed: inside this namespace the plain name finds the command itself and
  // hides the outer function.
  return zelto::set_login_item(*enabled);
}

platform::Reply dismiss_welcome(const std::string&, const json&) {
  // Sets the same flag as set_login_item, so either answer settles the question.
  update_settings(&Settings::asked_login_item, true);
  return ok();
}

platform::Reply fit_popover(const std::string& name, const json& args) {
  const auto height = argument<double>(args, "height");
  if (!height) return argument_error(name, "height", "a number");
  zelto::fit_popover(*height);
  return ok();
}

platform::Reply hide_popover(const std::string&, const json&) {
  zelto::hide_popover();
  return ok();
}

platform::Reply quit(const std::string&, const json&) {
  // Does not come back, so no Reply is returned for this call.
  platform::exit(0);
}

}  // namespace command

platform::Reply handle_call(const platform::Call& call) {
  // Checked before parsing, so the arguments of a refused call are never read.
  switch (check_call(call)) {
    case CallCheck::not_granted:
      return error("command " + call.command + " not allowed");
    case CallCheck::unknown_command:
      return error("command " + call.command + " not found");
    case CallCheck::allowed:
      break;
  }
  // Without exceptions, malformed text gives a discarded value, which the next line turns into an
  // error reply. Empty text, "null" and "[]" are refused too, so a call without arguments still
  // has to send "{}".
  json args = json::parse(call.args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) return error("arguments must be an object");
  // check_call found the command in the table.
  const auto it = std::ranges::find(kPageCommands, call.command, &PageCommand::name);
  return it->run(call.command, args);
}

void update_settings(bool Settings::*field, bool value) {
  Shared& s = shared();
  // The lock stays held over the write, so the file sees changes in the order they were made.
  s.settings.with([&](Settings& settings) {
    settings.*field = value;
    save_settings(s.settings_path, settings);
  });
  // Runs once the change is stored and written, even when the flag already had this value.
  emit_state();
}

}  // namespace zelto
