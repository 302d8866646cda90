// The command bridge between a built-in page and the program, and events the other way.

#include "platform/bridge/message.h"
#include "platform/bridge/page_script.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/signals.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <variant>

namespace zelto::platform {
namespace gtk {
namespace {

// The page script reaches it as window.webkit.messageHandlers.zelto.
constexpr const char* handler_name = "zelto";

// Installed at document start in the page's own world, for pages of the program's own origin
// only: the script's allow list keeps it from other pages, and it checks the origin once more.
constexpr std::string_view page_script = R"js((() => {
  "use strict";
  if (location.protocol !== "@SCHEME@:" || location.host !== "localhost") return;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.zelto;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const invoke = async (command, args) => {
    try {
      return await post(JSON.stringify({ command, args: args ?? {} }));
    } catch (error) {
      throw error instanceof Error ? error : new Error(String(error));
    }
  };

  @LISTEN@

  const bridge = { invoke, listen };
  Object.defineProperty(bridge, "dispatch", { value: dispatch });
  Object.defineProperty(window, "__ZELTO__", { value: Object.freeze(bridge) });
})();
)js";

// Used for the page script and for the script in emit, so both compare the page's address with the
// configured scheme. In emit it runs before the event name and payload are appended, so a marker
// inside those stays as it is.
std::string with_scheme(std::string_view text) {
  std::string out(text);
  const std::string_view marker = "@SCHEME@";
  for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) {
    out.replace(at, marker.size(), shell().config.scheme);
  }
  return out;
}

using bridge::Message;

// A message is a JSON text (platform/bridge): this bridge answers each call itself, so an "id" is
// neither needed nor looked at.
Result<Message> read_message(JSCValue* value) {
  if (!jsc_value_is_string(value)) return fail("a bridge message is a JSON string");
  const CString text{jsc_value_to_string(value)};
  return std::move(bridge::parse_message(text.get()).message);
}

// Runs the configured command for one message and returns its result. on_message needs the answer
// before it returns, so a slow command holds up the UI thread.
Reply ask(const Window& window, Message message) {
  const Config& config = shell().config;
  if (!config.command) return {false, "", "no commands are served"};
  // The address is null while the view has loaded nothing; a std::string cannot be built from
  // null, so the command then sees an empty one.
  const char* uri = webkit_web_view_get_uri(window.view);
  Call call{window.label, uri ? uri : "", std::move(message.command), std::move(message.args_json)};
  return guarded([&] { return config.command(call); }, Reply{false, "", "the command failed"});
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  Result<Message> message = read_message(value);
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().message.c_str());
    return TRUE;
  }
  const Reply answer = ask(*static_cast<Window*>(data), std::move(message).value());
  if (!answer.ok) {
    webkit_script_message_reply_return_error_message(reply, answer.error.c_str());
    return TRUE;
  }
  const std::string& json = answer.json.empty() ? std::string("null") : answer.json;
  if (!nlohmann::json::accept(json)) {
    webkit_script_message_reply_return_error_message(reply, "the command's result is not JSON");
    return TRUE;
  }
  const Ref<JSCValue> result{jsc_value_new_from_json(jsc_value_get_context(value), json.c_str())};
  if (!result) {
    webkit_script_message_reply_return_error_message(reply, "the command's result is not JSON");
    return TRUE;
  }
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

}  // namespace

Ref<WebKitUserContentManager> make_bridge(Window& window) {
  Ref<WebKitUserContentManager> content{webkit_user_content_manager_new()};
  const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  gobject::connect(content.get(), signals::script_message_with_reply(signal.c_str()), on_message,
                   &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         handler_name, nullptr);
  const std::string allowed = local_prefix() + "*";
  const char* const allow_list[] = {allowed.c_str(), nullptr};
  const std::string source = with_scheme(bridge::with_listen(page_script));
  const gobject::Handle<WebKitUserScript> script{
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr)};
  webkit_user_content_manager_add_script(content.get(), script.get());
  return content;
}

void deliver_held_events(Window& window) {
  for (const std::string& script : window.held_events.take()) {
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

}  // namespace gtk

bool emit(std::string_view label, std::string_view event, std::string_view payload_json) {
  using namespace gtk;
  if (!nlohmann::json::accept(payload_json)) return false;
  // The payload is JSON and therefore a literal of the script as it stands.
  const std::string script = with_scheme(R"js((() => {
  if (location.protocol !== "@SCHEME@:" || location.host !== "localhost") return;
  const bridge = window.__ZELTO__;
  if (bridge && typeof bridge.dispatch === "function") bridge.dispatch()js") +
                             nlohmann::json(std::string(event))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             ", " + std::string(payload_json) + ");\n})();\n";
  bool delivered = false;
  call([&] {
    Window* const window = find_window(label);
    if (!window || !window->content) return;
    const char* uri = webkit_web_view_get_uri(window->view);
    if (!uri || !std::string_view(uri).starts_with(local_prefix())) return;
    delivered = true;
    // Every script run wakes the script engines of both processes, which costs far more than
    // an idle page does; a hidden page gets only the latest of each event, when it is shown.
    if (!gtk_widget_get_visible(GTK_WIDGET(window->window))) {
      window->held_events.hold(event, script);
      return;
    }
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
  return delivered;
}

}  // namespace zelto::platform
