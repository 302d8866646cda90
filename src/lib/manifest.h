#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zelto {

inline constexpr std::string_view kProductName = "Zelto";
inline constexpr std::string_view kVersion = ZELTO_VERSION;  // project()'s, set by the build
inline constexpr std::string_view kDescription = "Zelto for Mac and Windows";
inline constexpr std::string_view kPackageName = "zelto-desktop";
inline constexpr std::string_view kAppId = "app.zelto.ZeltoDesktop";

// Built-in pages are served at zelto://localhost/<path>.
inline constexpr std::string_view kPageScheme = "zelto";
inline constexpr std::string_view kLocalOrigin = "zelto://localhost";

inline constexpr std::string_view kPopoverLabel = "popover";

// The policy sent with every built-in file.
std::string content_security_policy();

// The windows that exist from the start: the popover, hidden.
std::vector<platform::WindowSpec> declared_windows();

// The page commands (page_commands.h), each with its allow and deny permission
// ("allow-set-notify-power").
struct CommandPermission {
  std::string command;
  std::string allow;
  std::string deny;
};
const std::vector<CommandPermission>& command_permissions();

// The one grant: the popover window's built-in pages may use exactly these permissions.
struct Grant {
  std::string label;
  std::vector<std::string> permissions;
};
const Grant& popover_grant();

// Whether `page_url` is one of the program's own pages.
bool is_local_page(std::string_view page_url);

enum class CallCheck { allowed, not_granted, unknown_command };

// The permission check every call passes before a command runs.
CallCheck check_call(const platform::Call& call);

}  // namespace zelto
