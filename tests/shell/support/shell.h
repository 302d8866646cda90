#pragma once

// The real shell in the test's own process: the tests run inside it (on its UI thread unless they
// ask otherwise), drive it through platform.h and look at the result through GTK, GDK and the
// pages' own JavaScript, iterating the main loop while they wait.

#include "gobject/handle.h"
#include "platform/platform.h"

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::shell_test {

using namespace std::chrono_literals;

// Iterates the default main context until `done` holds; false after `timeout` (a hung test, not a
// slow one). It never blocks for long, so `done` is looked at again also when it depends on
// nothing the loop hears of.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// The command side of the bridge as the tests script it: every call is recorded, and `answer`
// replies (echoing the arguments until a test says otherwise).
struct Commands {
  std::vector<platform::Call> calls;
  std::function<platform::Reply(const platform::Call&)> answer;
};
Commands& commands();
// No calls recorded, and the echo as the answer.
void reset_commands();
// Hands the shell's bridge to commands() instead of the config's own handler.
void script_commands(platform::Config& config);

enum class Tests { on_ui_thread, on_own_thread };

// Runs the shell with `config`; once it is up (and config.setup, if it has one, succeeded) `body`
// runs, and the process ends with its result. Returns only when the shell ended before that.
int run(platform::Config config, std::function<int()> body, Tests where = Tests::on_ui_thread);

// Runs `body` as an async function in the window's page; `json` is its result as JSON text
// ("null" for undefined), `error` the message when it threw or the page gave no answer.
struct Js {
  bool ok = false;
  std::string json;
  std::string error;
};
Js js(std::string_view label, const std::string& body);

// Navigates the window and waits until its page has finished loading.
bool load(std::string_view label, const std::string& url);

// The scheme the shell tests serve their built-in files under, and a file's address in it:
// "zelto-test://localhost/<path>".
constexpr const char* scheme = "zelto-test";
std::string local(std::string_view path);

// A plain HTTP server on 127.0.0.1 at a free port, served from the UI thread's main loop.
//   /remote.html  a page that records whether it found the bridge and what touches its fake one
//   /remote.js    a script that marks that it ran
//   /cookies/set  sets a=1 and b=2 for /cookies, c=3 for /elsewhere
//   /held.html    a plain page, answered only when the test calls release_held()
//   /framed.html  a page with a frame of /frame-content.html from another origin (localhost for
//                 127.0.0.1), which tells the page it is shown: window.frameSaid is "shown"
//   /probe.html   a page that tries the built-in files pages/dot.png and pages/bridge.js under
//                 local() (window.probe: how each load ended)
// and 404 for anything else. Every requested path is recorded.
class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string url(std::string_view path) const;               // path starts with '/'
  std::string other_origin_url(std::string_view path) const;  // the same server as localhost
  std::vector<std::string> requests() const;
  void release_held();

 private:
  static void handle(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  gobject::Handle<SoupServer> server_;
  std::string base_;
  std::vector<std::string> requests_;
  std::vector<gobject::Handle<SoupServerMessage>> held_;  // until answered
};

}  // namespace zelto::shell_test
