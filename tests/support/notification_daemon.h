#pragma once

// A stand-in notification daemon: owns org.freedesktop.Notifications on the session bus and keeps
// every notification it is asked to show, with everything the sender put in it. A hanging one
// keeps them too but never answers, like a daemon that is stuck.

#include "gobject/handle.h"

#include <gio/gio.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelto::testing {

struct Notification {
  std::string app_name;
  unsigned replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // name to the value in GVariant's text form
  int expire_timeout = 0;
};

class NotificationDaemon {
 public:
  enum class Answers { yes, never };

  // Returns once the name is owned, or could not be.
  explicit NotificationDaemon(Answers answers = Answers::yes);
  ~NotificationDaemon();
  NotificationDaemon(const NotificationDaemon&) = delete;
  NotificationDaemon& operator=(const NotificationDaemon&) = delete;

  bool owns_the_name();
  std::vector<Notification> shown();

 private:
  enum class State { starting, owner, failed };

  void settle(State state);
  void serve();
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::starting;
  std::vector<Notification> shown_;
  Answers answers_;
  std::vector<gobject::Handle<GDBusMethodInvocation>> unanswered_;  // the serving thread's
  GMainContext* context_ = nullptr;  // the serving thread's, while it serves
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace zelto::testing
