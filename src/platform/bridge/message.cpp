#include "platform/bridge/message.h"

#include <nlohmann/json.hpp>

namespace zelto::platform::bridge {

Parsed parse_message(std::string_view text) {
  const auto refused = [](std::optional<std::int64_t> id, std::string why) {
    return Parsed{id, fail(std::move(why))};
  };
  // Checked before anything is built: a deep nesting that fails at its end would otherwise have
  // built and torn down a value for every level on the UI thread.
  if (!nlohmann::ordered_json::accept(text)) {
    return refused(std::nullopt, "a bridge message is a JSON object");
  }
  // In the page's own order of keys.
  const auto document = nlohmann::ordered_json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return refused(std::nullopt, "a bridge message is a JSON object");
  }
  std::optional<std::int64_t> id;
  if (const auto found = document.find("id");
      found != document.end() && found->is_number_integer()) {
    id = found->get<std::int64_t>();
  }
  const auto command = document.find("command");
  if (command == document.end() || !command->is_string()) {
    return refused(id, "a bridge message names its \"command\" as a string");
  }
  const auto args = document.find("args");
  if (args != document.end() && !args->is_object()) {
    return refused(id, "the \"args\" of a bridge message are an object");
  }
  Message message{command->get<std::string>(), "{}"};
  if (args != document.end()) {
    message.args_json = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return Parsed{id, std::move(message)};
}

}  // namespace zelto::platform::bridge
