#pragma once

// What a built-in page's call of a native command says, as both shells' bridges read it: a JSON
// text, an object with a string "command", an optional object "args" and, where the bridge pairs
// calls with their answers itself, a whole number "id".

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::platform::bridge {

struct Message {
  std::string command;
  std::string args_json = "{}";  // in the page's own order of keys
};

struct Parsed {
  // The message's "id" when it has a whole number there, also when the rest is refused: an
  // answer can then still be paired with its call.
  std::optional<std::int64_t> id;
  Result<Message> message;
};

Parsed parse_message(std::string_view text);

}  // namespace zelto::platform::bridge
