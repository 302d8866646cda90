// The desktop facilities: notifications to whatever daemon owns the bus name, and the opener
// through the user's handler choices.

#include "harness.h"

#include <glib/gstdio.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace zelto::platform::test {
namespace {

// The argument order here fixes the child indexes on_call reads: 0 is the application, 3 the
// summary and 4 the body. GDBus checks incoming calls against these signatures before on_call
// runs.
constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// A stand-in notification daemon on the session bus. It answers from a thread of its own: the
// shell asks it synchronously from the UI thread, where the tests run.
class NotificationDaemon {
 public:
  // The fields of a Notify call that the tests compare; the defaulted equality lets whole vectors
  // of them be checked at once.
  struct Shown {
    std::string app, summary, body;
    bool operator==(const Shown&) const = default;
  };

  // Blocks until serve() has settled the outcome, so a test that goes on knows whether the name
  // was won, and context_ and loop_ are set before the destructor can read them.
  NotificationDaemon() : thread_([this] { serve(); }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return state_ != State::starting; });
  }

  ~NotificationDaemon() {
    // The quit is run as a source on the daemon's own context rather than called from here. If the
    // loop has not started yet, the source waits for it, whereas a direct quit before
    // g_main_loop_run would be lost and the join would hang.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  bool owns_the_name() {
    const std::lock_guard lock(mutex_);
    return state_ == State::owner;
  }

  std::vector<Shown> shown() {
    const std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  enum class State { starting, owner, failed };

  // Called on the daemon's thread. The state changes under the mutex, so the constructor's wait
  // cannot miss it between its check and its sleep.
  void settle(State state) {
    {
      const std::lock_guard lock(mutex_);
      state_ = state;
    }
    changed_.notify_all();
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationDaemon*>(data);
    const std::string_view name = method;
    if (name == "Notify") {
      const char *app = nullptr, *summary = nullptr, *body = nullptr;
      // "&s" borrows the text from parameters, so push_back copies it into strings while the
      // invocation still holds them.
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        const std::lock_guard lock(self->mutex_);
        self->shown_.push_back({app, summary, body});
      }
      // Every notification gets the id 1; nothing here tracks or replaces one by id.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (name == "GetCapabilities") {
      const char* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
    } else {
      // CloseNotification ends up here: it has no out arguments, so an empty reply completes the
      // call.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void serve() {
    g_autoptr(GMainContext) context = g_main_context_new();
    g_autoptr(GMainLoop) loop = g_main_loop_new(context, FALSE);
    context_ = context;
    loop_ = loop;
    // Must come before the object is registered and the name requested: GDBus delivers method
    // calls and name callbacks to the context that is the thread's default at that moment. Without
    // it they would go to the global default context, not to this loop.
    g_main_context_push_thread_default(context);
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(notifications_xml, nullptr);
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    // 0 marks failure and carries forward: no bus gives no object, no object gives no name, and
    // the check below then settles as failed, so the constructor does not wait forever.
    const guint object = bus ? g_dbus_connection_register_object(
                                   bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                   &vtable, this, nullptr, nullptr)
                             : 0;
    const guint name = object
                           ? g_bus_own_name_on_connection(
                                 bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 [](GDBusConnection*, const char*, gpointer data) {
                                   static_cast<NotificationDaemon*>(data)->settle(State::owner);
                                 },
                                 [](GDBusConnection*, const char*, gpointer data) {
                                   // Also runs when another process already holds the name, since
                                   // no flag asks to replace it.
                                   static_cast<NotificationDaemon*>(data)->settle(State::failed);
                                 },
                                 this, nullptr)
                           : 0;
    if (!name) settle(State::failed);
    // Runs even after a failure, so the destructor has a loop to quit in either case.
    g_main_loop_run(loop);
    if (name) g_bus_unown_name(name);
    if (object) g_dbus_connection_unregister_object(bus, object);
    g_main_context_pop_thread_default(context);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::starting;
  std::vector<Shown> shown_;
  // Borrowed: serve() owns both objects and releases them when it returns, which happens only
  // after the destructor's quit.
  GMainContext* context_ = nullptr;  // the thread's, while it serves
  GMainLoop* loop_ = nullptr;
  // Declared last because members are initialized in this order: the thread uses the mutex, the
  // state and the pointers as soon as it starts.
  std::thread thread_;
};

// Notifications are sent from the UI thread later; this waits until what was sent before ran.
bool sent() {
  bool done = false;
  post([&] { done = true; });
  return wait_until([&] { return done; });
}

TEST(Facilities, NotificationsReachTheDaemonAndAreDroppedWithoutOne) {
  // Sent and waited for before the daemon exists, so the exact comparison at the end also shows
  // that it was dropped, not held back for a later daemon.
  notify("Nobody", "is listening");
  EXPECT_TRUE(sent());

  NotificationDaemon daemon;
  ASSERT_TRUE(daemon.owns_the_name());
  notify("Grid is off", "Running on the battery since 14:02");
  // Calls notify from a thread other than the UI thread. The join puts this call before sent()
  // posts its marker, and the first notify came before the thread began, which gives the order
  // expected below.
  std::thread poller([] { notify("Grid is back", "«grüße»"); });
  poller.join();
  EXPECT_TRUE(sent());
  // The daemon records calls on its own thread, so the list is polled.
  EXPECT_TRUE(wait_until([&] { return daemon.shown().size() == 2; }));
  EXPECT_EQ(daemon.shown(), (std::vector<NotificationDaemon::Shown>{
                                {app_id, "Grid is off", "Running on the battery since 14:02"},
                                {app_id, "Grid is back", "«grüße»"}}));
}

TEST(Facilities, TheOpenerHandsAddressesToTheUsersHandler) {
  // A handler for a scheme of its own, chosen as the user's default, that leaves a mark.
  const std::string mark = std::string(g_get_user_runtime_dir()) + "/opened";
  const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
  ASSERT_EQ(g_mkdir_with_parents(applications.c_str(), 0700), 0);
  // The temporary stream closes at the end of the statement, so the entry is on disk before the
  // opener looks for it. Exec takes no address, so the mark shows that the handler was launched,
  // not what it was given.
  std::ofstream(applications + "/zelto-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nExec=touch " << mark
      << "\nMimeType=x-scheme-handler/zelto-open;\nNoDisplay=true\n";
  std::ofstream(std::string(g_get_user_config_dir()) + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/zelto-open=zelto-test-opener.desktop\n";

  EXPECT_TRUE(open_uri("zelto-open://somewhere"));
  // The handler is a separate process that may still be starting when open_uri returns, so the
  // mark is waited for.
  EXPECT_TRUE(wait_until([&] { return g_file_test(mark.c_str(), G_FILE_TEST_EXISTS); }));
  // No entry claims this scheme, so the opener has to report failure.
  EXPECT_FALSE(open_uri("zelto-nobody-opens://somewhere"));
}

}  // namespace
}  // namespace zelto::platform::test
