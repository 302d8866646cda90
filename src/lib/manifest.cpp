/*
 * Turns the page command list into permission names and decides whether a call from a page may
 * run. The command table and the popover's grant are each built once, on first use, the grant from
 * the table, and are only read afterwards. A call must match the grant's window label and come
 * from a local page before its command is looked up, so a foreign page gets not_granted even for a
 * command that does not exist.
 */
#include "lib/manifest.h"

#include <algorithm>

#include "lib/page_commands.h"
#include "url/url.h"

namespace zelto {
namespace {

// With the prefix "deny-", hide_popover becomes "deny-hide-popover".
std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (char c : command) name += c == '_' ? '-' : c;
  return name;
}

}  // namespace

std::string content_security_policy() {
  // The space after "ipc:" keeps it apart from the origin appended as a second source.
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src ipc: " +
         std::string(kLocalOrigin);
}

std::vector<platform::WindowSpec> declared_windows() {
  platform::WindowSpec popover;
  popover.label = kPopoverLabel;
  popover.title = kProductName;
  popover.url = std::string(kLocalOrigin) + "/renderer/popover.html";
  popover.width = 340;
  popover.height = 500;
  popover.visible = false;
  popover.decorations = false;
  popover.resizable = false;
  popover.always_on_top = true;
  popover.skip_taskbar = true;
  popover.all_workspaces = true;
  popover.focusable = true;
  popover.bridge = true;
  return {popover};
}

const std::vector<CommandPermission>& command_permissions() {
  static const std::vector<CommandPermission> table = [] {
    std::vector<CommandPermission> t;
    for (const PageCommand& command : kPageCommands) {
      const std::string_view c = command.name;
      t.push_back({std::string(c), permission_name("allow-", c), permission_name("deny-", c)});
    }
    return t;
  }();
  return table;
}

const Grant& popover_grant() {
  static const Grant grant = [] {
    Grant g{std::string(kPopoverLabel), {}};
    for (const auto& p : command_permissions()) g.permissions.push_back(p.allow);
    // These match no entry in the command table, so a call naming one still ends as
    // unknown_command.
    for (auto e : {"event:allow-listen", "event:allow-unlisten", "event:allow-emit",
                   "event:allow-emit-to"}) {
      g.permissions.emplace_back(e);
    }
    return g;
  }();
  return grant;
}

bool is_local_page(std::string_view page_url) {
  const auto u = url::parse(page_url);
  return u && u->scheme() == kPageScheme && u->host_record() == "localhost" && !u->port_number() &&
         !u->includes_credentials();
}

CallCheck check_call(const platform::Call& call) {
  const Grant& grant = popover_grant();
  if (call.label != grant.label || !is_local_page(call.page_url)) return CallCheck::not_granted;
  const auto& table = command_permissions();
  const auto it = std::find_if(table.begin(), table.end(), [&](const CommandPermission& p) {
    return p.command == call.command;
  });
  if (it == table.end()) return CallCheck::unknown_command;
  const auto& granted = grant.permissions;
  // A deny entry would outweigh an allow; popover_grant adds none.
  if (std::find(granted.begin(), granted.end(), it->deny) != granted.end() ||
      std::find(granted.begin(), granted.end(), it->allow) == granted.end()) {
    return CallCheck::not_granted;
  }
  return CallCheck::allowed;
}

}  // namespace zelto
