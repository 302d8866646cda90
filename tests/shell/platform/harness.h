#pragma once

// The shell's integration tests run on its UI thread, inside the running shell: they drive it
// through platform.h and look at the result through GTK, GDK and the pages' own JavaScript,
// iterating the main loop while they wait.

#include "gobject/handle.h"
#include "platform/gtk/access.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform::test {

using namespace std::chrono_literals;

constexpr const char* app_id = "test.zelto.Platform";
constexpr const char* scheme = "zelto-test";
constexpr const char* policy = "default-src 'self'; script-src 'self'; style-src 'self'";
// Windows the shell creates at start: one with the bridge, one without.
constexpr const char* bridge_window = "bridge";
constexpr const char* plain_window = "plain";

std::string local(std::string_view path);  // "zelto-test://localhost/<path>"

// The command side of the bridge as the tests script it: every call is recorded, and `answer`
// (echoing the arguments unless a test says otherwise) replies.
struct Commands {
  std::vector<Call> calls;
  std::function<Reply(const Call&)> answer;
};
Commands& commands();
void reset_commands();
// The program's second_start: counts, for the tests of start-up.
void count_second_start();
int second_starts();

// Iterates the main loop until `done` holds; false after `timeout` (a hung test, not a slow one).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// Navigates the window and waits until its page has finished loading.
bool load(std::string_view label, const std::string& url);

// Runs `body` as an async function in the window's page; `json` is its result as JSON text,
// `error` the message when it threw or the evaluation failed.
struct Js {
  bool ok = false;
  std::string json;
  std::string error;
};
Js js(std::string_view label, const std::string& body);

// A plain HTTP server on 127.0.0.1 at a free port, served from the UI thread's main loop.
//   /remote.html  a page that records whether it found the bridge and what touches its fake one
//   /remote.js    a script that marks that it ran
//   /cookies/set  sets a=1 and b=2 for /cookies, c=3 for /elsewhere
//   /held.html    a plain page, answered only when the test calls release_held()
//   /framed.html  a page with a frame of /frame-content.html from another origin (localhost for
//                 127.0.0.1), which tells the page it is shown: window.frameSaid is "shown"
//   /probe.html   a page that tries the built-in files (window.probe: how each load ended)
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
  std::vector<SoupServerMessage*> held_;  // referenced until answered
};

}  // namespace zelto::platform::test
