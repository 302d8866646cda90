/*
 * Turns what crosses the border between the program and its web view into plain strings and back,
 * with no state kept between calls. URLs go to the web view through to_view_url and come back
 * through from_view_url, while builtin_path and builtin_source decide what counts as built in. A
 * page's call enters as text through parse_bridge_message and its answer leaves through reply_json
 * under the same id; events go out through event_json. The script from page_script is the page's
 * end of that exchange. Input that does not fit mostly gives nullopt or an error text to the
 * caller.
 */
#include "platform/win32/web_pure.h"

#include "platform/bridge/message.h"
#include "platform/bridge/page_script.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

namespace zelto::platform::win32 {
namespace {

std::string local_prefix(std::string_view scheme) {
  return std::string(scheme) + "://localhost/";
}

// Invalid UTF-8 is replaced by U+FFFD, since the library's default handler would throw on it. The
// result is one line.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A CR or LF inside a value would end its header line and start another.
bool header_safe(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

std::string builtin_origin(std::string_view app_id) {
  std::string host(app_id);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "https://" + host + ".example";
}

std::string to_view_url(std::string_view url, std::string_view scheme, std::string_view origin) {
  const std::string prefix = local_prefix(scheme);
  if (!url.starts_with(prefix)) return std::string(url);
  return std::string(origin) + "/" + std::string(url.substr(prefix.size()));
}

std::string from_view_url(std::string_view url, std::string_view scheme, std::string_view origin) {
  const std::string prefix = std::string(origin) + "/";
  if (!url.starts_with(prefix)) return std::string(url);
  return local_prefix(scheme) + std::string(url.substr(prefix.size()));
}

std::optional<std::string> builtin_path(std::string_view url, std::string_view origin) {
  const std::string prefix = std::string(origin) + "/";
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string_view path = url.substr(prefix.size());
  // Without a query or fragment the search gives npos and the whole path stays. The origin
  // followed by a bare slash gives an empty path, not nullopt.
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

// The size test has to come before the index. The bare origin without a slash is refused.
bool builtin_source(std::string_view source, std::string_view origin) {
  // Exactly the origin, then its path: "https://host.example.evil/" or "...:8443/" are others.
  return source.size() > origin.size() && source.starts_with(origin) &&
         source[origin.size()] == '/';
}

std::optional<std::string> url_origin(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
    c = static_cast<char>(std::tolower(u));
  }
  std::string_view authority = url.substr(colon + 3);
  // Browsers read a backslash in an http or https URL as a slash, so it ends the authority too.
  // Cutting here first keeps an '@' in the path out of the next step.
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  // The last '@' separates the user name from the host: "a@b@c" leaves "c".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string host(authority);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host.empty() || host.starts_with(':')) return std::nullopt;
  // The colon belongs to the suffix, so "host:8443" does not lose its end to ":443".
  const std::string default_port = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
  // An IPv6 literal keeps its brackets; only a port after them is the port.
  if (!default_port.empty() && host.ends_with(default_port) && host.back() != ']') {
    host.resize(host.size() - default_port.size());
  }
  return scheme + "://" + host;
}

std::optional<std::string> file_headers(std::string_view content_type, std::string_view policy) {
  if (!header_safe(content_type) || !header_safe(policy)) return std::nullopt;
  // Decoded: the web view hands a response of the program's to the page as it is, whatever its
  // Content-Encoding says.
  return "Content-Type: " + std::string(content_type) +
         "\r\nContent-Security-Policy: " + std::string(policy);
}

std::optional<std::string> missing_headers(std::string_view policy) {
  if (!header_safe(policy)) return std::nullopt;
  return "Content-Type: text/plain; charset=utf-8\r\nContent-Security-Policy: " +
         std::string(policy);
}

std::pair<std::optional<BridgeMessage>, BridgeError> parse_bridge_message(std::string_view text) {
  bridge::Parsed parsed = bridge::parse_message(text);
  // The id goes into each failure as it was read, even when the rest of the message could not be
  // used.
  const auto failure = [&](std::string why) {
    return std::pair<std::optional<BridgeMessage>, BridgeError>{std::nullopt,
                                                                {parsed.id, std::move(why)}};
  };
  if (!parsed.message) return failure(parsed.message.error().message);
  // A web message has no answer of its own: without an id, none could find its call.
  if (!parsed.id) return failure("a bridge message has a whole number \"id\"");
  BridgeMessage message;
  message.id = *parsed.id;
  message.command = std::move(parsed.message->command);
  message.args_json = std::move(parsed.message->args_json);
  return {std::move(message), {}};
}

std::string reply_json(std::int64_t id, const Reply& reply) {
  const auto error = [&](std::string_view why) {
    return dump({{"id", id}, {"ok", false}, {"error", why}});
  };
  if (!reply.ok) return error(reply.error);
  // A command that returns nothing answers with null. The reference keeps the temporary string
  // alive until the function returns.
  const std::string& result = reply.json.empty() ? std::string("null") : reply.json;
  // The result is spliced in as raw text below, so anything but JSON would spoil the whole reply.
  if (!nlohmann::json::accept(result)) return error("the command's result is not JSON");
  // The result is JSON already and goes in as it stands, keys in the command's order.
  return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"result":)" + result + "}";
}

// The name is quoted and escaped by dump. An empty payload is not JSON and gives nullopt, whereas
// reply_json takes an empty result as null.
std::optional<std::string> event_json(std::string_view event, std::string_view payload_json) {
  if (!nlohmann::json::accept(payload_json)) return std::nullopt;
  return R"({"event":)" + dump(std::string(event)) + R"(,"payload":)" + std::string(payload_json) +
         "}";
}

std::string cookie_header_of(const std::vector<std::pair<std::string, std::string>>& cookies) {
  std::string header;
  for (const auto& [name, value] : cookies) {
    // {"a", "1"} and {"b", "2"} give "a=1; b=2"; an empty list gives an empty string.
    if (!header.empty()) header += "; ";
    header += name;
    header += '=';
    header += value;
  }
  return header;
}

std::string page_script(std::string_view origin) {
  // The same object the page has on Linux (invoke, listen); calls and their answers pair up by
  // id, as a web message has no reply of its own.
  constexpr std::string_view script = R"js((() => {
  "use strict";
  if (location.origin !== @ORIGIN@) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const pending = new Map();
  let next = 0;

  webview.addEventListener("message", (message) => {
    const data = message.data;
    if (!data || typeof data !== "object") return;
    if (typeof data.id === "number") {
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if (data.ok) call.resolve(data.result);
      else call.reject(new Error(String(data.error)));
      return;
    }
    if (typeof data.event === "string") dispatch(data.event, data.payload);
  });

  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = ++next;
      pending.set(id, { resolve, reject });
      try {
        post(JSON.stringify({ id, command, args: args ?? {} }));
      } catch (error) {
        pending.delete(id);
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    });

  @LISTEN@

  const bridge = { invoke, listen };
  Object.defineProperty(bridge, "dispatch", { value: dispatch });
  Object.defineProperty(window, "__ZELTO__", { value: Object.freeze(bridge) });
})();
)js";
  std::string out = bridge::with_listen(script);
  const std::string_view marker = "@ORIGIN@";
  // Dumped as JSON, the origin is a quoted JavaScript string literal. The marker stands once in
  // the script, and replace would throw if it were missing.
  out.replace(out.find(marker), marker.size(), dump(std::string(origin)));
  return out;
}

std::string drawn_request(std::uint64_t serial) {
  // A web message is the only answer a promise can give: the script's own result is its value
  // when it starts, before any frame.
  return "(async () => {\n  " + std::string(bridge::drawn_script) +
         "\n  window.chrome.webview.postMessage(JSON.stringify({ drawn: " + std::to_string(serial) +
         " }));\n})();\n";
}

// For serial 7 the text is {"drawn":7}. Text that does not parse gives a discarded value instead
// of an exception, which the object test then turns away.
std::optional<std::uint64_t> drawn_answer(std::string_view text) {
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  // Exactly one member is allowed, so a bridge call that happens to carry "drawn" beside its id is
  // not taken for an answer.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto drawn = value.find("drawn");
  if (drawn == value.end() || !drawn->is_number_unsigned()) return std::nullopt;
  return drawn->get<std::uint64_t>();
}

}  // namespace zelto::platform::win32
