#pragma once

// The web view host's rules that need no web view: what a page's message says, whose pages may
// send one, how built-in files are answered, what goes back to the page and when. No COM here, so
// that all of it can be tested without a runtime.

#include "base/result.h"
#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::platform::win32 {

// The origin the web view serves the built-in pages from: the platform's own pages have no
// custom scheme of their own there, so an https host that never resolves stands in for
// "<scheme>://localhost" (the reserved ".example" name: no lookup ever leaves the machine, and no
// real site can own it). Lower case, as the web view reports hosts.
std::string builtin_origin(std::string_view app_id);

// The URL the web view loads for one the program names: a built-in page's address under
// "<scheme>://localhost/" becomes the same path under `origin`; any other URL stays as it is.
std::string to_view_url(std::string_view url, std::string_view scheme, std::string_view origin);
// The other way: what the program calls the page the web view shows.
std::string from_view_url(std::string_view url, std::string_view scheme, std::string_view origin);

// The built-in file a request of the web view asks for ("renderer/popover.html", without query
// or fragment); nullopt when the URL is not under `origin` exactly.
std::optional<std::string> builtin_path(std::string_view url, std::string_view origin);

// Whether a document at `source` may use the bridge: it is one of the built-in pages, at exactly
// `origin` (no other scheme, port or user name).
bool builtin_source(std::string_view source, std::string_view origin);

// The origin of a URL with a host ("https://host:port", lower case, the scheme's default port
// left out); nullopt for one without ("about:blank", "mailto:...").
std::optional<std::string> url_origin(std::string_view url);

// The response headers of a built-in file (its decoded bytes) and of a missing one; nullopt when a
// value would break the header block.
std::optional<std::string> file_headers(std::string_view content_type, std::string_view policy);
std::optional<std::string> missing_headers(std::string_view policy);

// A page's call: the bridge's JSON text {"id": n, "command": "...", "args": {...}}.
struct BridgeMessage {
  std::int64_t id = 0;
  std::string command;
  std::string args_json = "{}";
};
// The message, or why it is none. The id is read first, so that a message with one gets its
// error back (`failed_id`).
struct BridgeError {
  std::optional<std::int64_t> failed_id;
  std::string message;
};
std::pair<std::optional<BridgeMessage>, BridgeError> parse_bridge_message(std::string_view text);

// The JSON the page gets back for call `id`; a result that is not JSON turns into an error.
std::string reply_json(std::int64_t id, const Reply& reply);
// The JSON of an event for the page; nullopt when the payload is not JSON.
std::optional<std::string> event_json(std::string_view event, std::string_view payload_json);

// The "cookie" header of the store's cookies for a URL, in the store's order.
std::string cookie_header_of(const std::vector<std::pair<std::string, std::string>>& cookies);

// The script every built-in page of a bridge window gets before its own: the bridge object the
// page expects, speaking web messages. Runs only at `origin`.
std::string page_script(std::string_view origin);

// The script a shown window's page runs to say when it has drawn: the page answers with a web
// message that drawn_answer() reads, carrying `serial`, once it has drawn a frame.
std::string drawn_request(std::uint64_t serial);
// The serial of a page's answer to drawn_request(); nullopt for any other message.
std::optional<std::uint64_t> drawn_answer(std::string_view text);

}  // namespace zelto::platform::win32
