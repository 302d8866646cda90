/*
 * Runs the real shell inside the test process: run() starts it, has the test body called once
 * setup has succeeded, and ends the process with the body's result. The helpers share the default
 * main loop. wait_until() turns it, js() and load() build on that to wait for a page, and Server
 * answers requests from it, so nothing is served while a test blocks the loop. The scripted
 * commands are one object for the whole process and keep their state until reset_commands() is
 * called.
 */
#include "shell/support/shell.h"

#include "platform/gtk/access.h"
#include "platform/gtk/signals.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace zelto::shell_test {

namespace {

// Succeeds with the call's own arguments as the result, so a page gets back just what reached the
// command side.
platform::Reply echo(const platform::Call& call) {
  return {true, call.args_json, ""};
}

}  // namespace

Commands& commands() {
  // Created on first use and kept for the process, so recorded calls and a changed answer carry
  // over from test to test unless they are reset.
  static Commands instance{{}, echo};
  return instance;
}

void reset_commands() {
  commands().calls.clear();
  commands().answer = echo;
}

void script_commands(platform::Config& config) {
  // Captures nothing and looks commands() up on each call, so an answer replaced while the shell
  // runs takes effect at once. The call is recorded first and is there even while the answer runs.
  config.command = [](const platform::Call& call) {
    commands().calls.push_back(call);
    return commands().answer(call);
  };
}

int run(platform::Config config, std::function<int()> body, Tests where) {
  // The old setup is moved into the new one before the assignment replaces it, so the config's own
  // setup still runs, and runs first. If it fails, its error is passed on and the body never
  // starts.
  config.setup = [setup = std::move(config.setup), body = std::move(body), where] {
    if (setup) {
      if (Result<void> set = setup(); !set) return set;
    }
    if (where == Tests::on_own_thread) {
      // Detached because nobody joins it: the body's result reaches the process through exit(). On
      // its own thread a body may block without stopping the UI loop.
      std::thread([body] { platform::exit(body()); }).detach();
    } else {
      // Posted and not called here, so that setup returns first and the body runs from the loop.
      platform::post([body] { platform::exit(body()); });
    }
    return Result<void>();
  };
  const platform::RunResult result = platform::run(config);
  // Reached only when the shell returned before the body could end the process, so it counts as a
  // failure even without an error.
  std::fprintf(stderr, "the shell ended before the tests: %s\n",
               result.error.value_or("no error").c_str());
  return 1;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is looked at before the deadline, so one that already holds succeeds even with a
  // timeout of zero. Signal handlers and posted work run inside this loop.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The iteration below blocks until something happens; this timer ends it after about 20 ms.
    const guint wake = g_timeout_add(
        20, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // If something else woke the loop, the timer is still pending and would pile up with those of
    // later rounds. If it fired, it has removed itself and is not found.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, wake)) {
      g_source_destroy(source);
    }
  }
  return true;
}

std::string local(std::string_view path) {
  return std::string(scheme) + "://localhost/" + std::string(path);
}

bool load(std::string_view label, const std::string& url) {
  WebKitWebView* view = platform::gtk::web_view_of(label);
  if (!view) return false;
  struct Seen {
    std::vector<std::string> finished;
  } seen;
  // Connected before navigating, so the end of the load cannot be missed. The address must match
  // exactly: a redirect ends in another one, and load() then returns false after the timeout.
  const gulong id = gobject::connect(
      view, platform::gtk::signals::load_changed,
      [](WebKitWebView* v, WebKitLoadEvent event, Seen* data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        const char* uri = webkit_web_view_get_uri(v);
        data->finished.emplace_back(uri ? uri : "");
      },
      &seen);
  js(label, "window.zeltoOldDocument = true");
  platform::navigate(label, url);
  const bool loaded = wait_until([&] {
    return std::find(seen.finished.begin(), seen.finished.end(), url) != seen.finished.end();
  });
  // The handler points at a local variable, so it has to go before this function returns.
  g_signal_handler_disconnect(view, id);
  // The view names the new address as soon as it is asked for it, so the end of the load before
  // can look like this one: the old document carries a mark, the new one must not.
  return loaded && wait_until([&] {
           // While the old document is there the expression gives false, and in the new one its
           // ready state, so only a new and complete document matches.
           return js(label, "return window.zeltoOldDocument !== true && document.readyState")
                      .json == "\"complete\"";
         });
}

Js js(std::string_view label, const std::string& body) {
  WebKitWebView* view = platform::gtk::web_view_of(label);
  if (!view) return {false, "", "no such window"};
  // Shared with the callback, which may still come after the wait below has given up; the slot
  // must outlive this call.
  auto result = std::make_shared<std::optional<Js>>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes over the pointer allocated for the callback, so it is freed on both ways out.
        const std::unique_ptr<std::shared_ptr<std::optional<Js>>> out{
            static_cast<std::shared_ptr<std::optional<Js>>*>(data)};
        gobject::Handle<GError> error;
        const gobject::Handle<JSCValue> value{webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), res, error.out())};
        if (!value) {
          **out = Js{false, "", error ? error->message : "no value"};
          return;
        }
        const gobject::Handle<char> json{
            jsc_value_is_undefined(value.get()) ? nullptr : jsc_value_to_json(value.get(), 0)};
        **out = Js{true, json ? json.get() : "null", ""};
      },
      new std::shared_ptr<std::optional<Js>>(result));
  if (!wait_until([&] { return result->has_value(); })) return {false, "", "no answer"};
  return **result;
}

Server::Server() : server_(soup_server_new(nullptr, nullptr)) {
  // A null path makes this the handler for every path. It keeps a plain pointer to this object,
  // which therefore must stay where it is.
  soup_server_add_handler(server_.get(), nullptr, &Server::handle, this, nullptr);
  gobject::Handle<GError> error;
  // Port 0 lets the system pick a free one. After a failure base_ stays empty.
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, error.out())) {
    ADD_FAILURE() << "the test server cannot listen: " << error->message;
    return;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris) {
    const gobject::Handle<char> text{g_uri_to_string(static_cast<GUri*>(uris->data))};
    base_ = text.get();
    if (base_.ends_with('/')) base_.pop_back();
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

Server::~Server() {
  release_held();
  soup_server_disconnect(server_.get());
}

void Server::release_held() {
  // The list is emptied before the answers go out, so a second call, such as the destructor's,
  // finds nothing to answer twice.
  for (const auto& held : std::exchange(held_, {})) {
    SoupServerMessage* message = held.get();
    soup_server_message_set_status(message, 200, nullptr);
    constexpr std::string_view body = "<!doctype html><p>held</p>";
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
    // Resumed last, as the status and body must be in place when the message is sent.
    soup_server_message_unpause(message);
  }
}

std::string Server::url(std::string_view path) const {
  return base_ + std::string(path);
}

std::string Server::other_origin_url(std::string_view path) const {
  std::string out = url(path);
  const std::string_view host = "127.0.0.1";
  if (const auto at = out.find(host); at != std::string::npos) {
    out.replace(at, host.size(), "localhost");
  }
  return out;
}

std::vector<std::string> Server::requests() const {
  return requests_;
}

void Server::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer data) {
  // Recorded before the path is looked at, so held and unknown pages count too.
  static_cast<Server*>(data)->requests_.emplace_back(path);
  const std::string_view p = path;
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Keeps pages out of the cache, so that a repeated load reaches the server and is recorded
  // again.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  auto respond = [&](const char* type, std::string_view body) {
    soup_server_message_set_status(message, 200, nullptr);
    // The body is copied because some callers pass a temporary string that is gone before the
    // response is sent.
    soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
  };
  if (p == "/remote.html") {
    // The page notes the type of the bridge before putting a fake in its place. The fake records
    // the name of each property read from it and returns a function that does nothing.
    respond("text/html", R"(<!doctype html><html><head><script>
window.bridgeAtStart = typeof window.__ZELTO__;
window.touched = [];
Object.defineProperty(window, "__ZELTO__", {
  value: new Proxy({}, { get(target, key) { window.touched.push(String(key)); return () => {}; } }),
});
</script></head><body>remote</body></html>)");
  } else if (p == "/framed.html") {
    const std::string frame = static_cast<Server*>(data)->other_origin_url("/frame-content.html");
    respond("text/html", R"html(<!doctype html><html><head><script>
addEventListener("message", (e) => { window.frameSaid = e.data; });
</script></head><body>framed <iframe src=")html" +
                             frame + R"html("></iframe></body></html>)html");
  } else if (p == "/frame-content.html") {
    respond("text/html", R"html(<!doctype html><p>in the frame</p>
<script>parent.postMessage("shown", "*");</script>)html");
  } else if (p == "/probe.html") {
    respond(
        "text/html",
        R"html(<!doctype html><html><head><script>
window.probe = {};
const mark = (what, how) => { window.probe[what] = how; };
</script></head><body>
<img src=")html" +
            local("pages/dot.png") +
            R"html(" onload="mark('image', 'loaded')" onerror="mark('image', 'refused')">
<script src=")html" +
            local("pages/bridge.js") +
            R"html(" onload="mark('script', 'loaded')" onerror="mark('script', 'refused')"></script>
</body></html>)html");
  } else if (p == "/remote.js") {
    respond("text/javascript", "window.remoteRan = true;");
  } else if (p == "/held.html") {
    auto* server = static_cast<Server*>(data);
    // The reference keeps the message alive after this handler returns; pausing it stops the
    // server from finishing the response.
    server->held_.push_back(gobject::ref(message));
    soup_server_message_pause(message);
  } else if (p == "/cookies/set") {
    // Appended, as each cookie needs a header of its own. For a page under /cookies only a and b
    // apply, and b is hidden from its scripts.
    soup_message_headers_append(headers, "Set-Cookie", "a=1; Path=/cookies");
    soup_message_headers_append(headers, "Set-Cookie", "b=2; Path=/cookies; HttpOnly");
    soup_message_headers_append(headers, "Set-Cookie", "c=3; Path=/elsewhere");
    respond("text/html", "<!doctype html><p>cookies set</p>");
  } else {
    soup_server_message_set_status(message, 404, nullptr);
  }
}

}  // namespace zelto::shell_test
