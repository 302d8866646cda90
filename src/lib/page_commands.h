#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/platform.h"

namespace zelto {

// A page command's handler: its name (for the texts of its errors) and its arguments, an object.
using CommandHandler = platform::Reply(const std::string& name, const nlohmann::json& args);

// The handlers, in commands.cpp.
namespace command {
platform::Reply dismiss_welcome(const std::string& name, const nlohmann::json& args);
platform::Reply fit_popover(const std::string& name, const nlohmann::json& args);
platform::Reply get_state(const std::string& name, const nlohmann::json& args);
platform::Reply hide_popover(const std::string& name, const nlohmann::json& args);
platform::Reply open_zelto(const std::string& name, const nlohmann::json& args);
platform::Reply quit(const std::string& name, const nlohmann::json& args);
platform::Reply refresh(const std::string& name, const nlohmann::json& args);
platform::Reply set_login_item(const std::string& name, const nlohmann::json& args);
platform::Reply set_notify_power(const std::string& name, const nlohmann::json& args);
platform::Reply set_sample(const std::string& name, const nlohmann::json& args);
}  // namespace command

// A reference, so that an entry cannot leave its handler out.
struct PageCommand {
  std::string_view name;
  CommandHandler& run;
};

// Every command a page may send, with its handler. A call runs the handler it finds here, and the
// popover's grant allows exactly these names (manifest.cpp), so a command is added here alone.
inline constexpr PageCommand kPageCommands[] = {
    {"dismiss_welcome", command::dismiss_welcome},
    {"fit_popover", command::fit_popover},
    {"get_state", command::get_state},
    {"hide_popover", command::hide_popover},
    {"open_zelto", command::open_zelto},
    {"quit", command::quit},
    {"refresh", command::refresh},
    {"set_login_item", command::set_login_item},
    {"set_notify_power", command::set_notify_power},
    {"set_sample", command::set_sample},
};
static_assert(std::ranges::is_sorted(kPageCommands, {}, &PageCommand::name) &&
                  std::ranges::adjacent_find(kPageCommands, {}, &PageCommand::name) ==
                      std::ranges::end(kPageCommands),
              "page commands are named once each, in alphabetical order");

}  // namespace zelto
