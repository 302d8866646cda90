/*
 * Stands in for a desktop's notification service on the session bus, answers its methods and
 * records each Notify call. The bus work happens on thread_, in serve, with a main context of its
 * own; the constructor starts it and waits until settle reports whether the bus name was won.
 * on_call fills shown_ on that thread while tests read it through shown, so mutex_ guards shown_
 * and state_. The destructor makes the loop quit and joins the thread, and serve takes down what
 * it registered on its way out.
 */
#include "support/notification_daemon.h"

#include "gobject/handle.h"

namespace zelto::testing {
namespace {

// GDBus checks calls against this description before on_call sees them, so Notify's argument types
// here have to match the format string in read_notification.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/><arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/><arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

Notification read_notification(GVariant* parameters) {
  Notification n;
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  gobject::Handle<GVariantIter> actions;
  gobject::Handle<GVariantIter> hints;
  gint32 timeout = 0;
  // The strings read with & are not copied; they point into parameters and are valid only as long
  // as it is.
  g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &n.replaces_id, &icon, &summary, &body,
                actions.out(), hints.out(), &timeout);
  n.app_name = app;
  n.app_icon = icon;
  n.summary = summary;
  n.body = body;
  n.expire_timeout = timeout;
  const char* action = nullptr;
  while (g_variant_iter_next(actions.get(), "&s", &action)) n.actions.emplace_back(action);
  const char* key = nullptr;
  gobject::Handle<GVariant> value;
  while (g_variant_iter_next(hints.get(), "{&sv}", &key, value.out())) {
    // Printed with its type, so a byte 1 becomes "byte 0x01".
    const gobject::Handle<char> text{g_variant_print(value.get(), TRUE)};
    n.hints.emplace(key, text.get());
  }
  return n;
}

}  // namespace

NotificationDaemon::NotificationDaemon(Answers answers)
    : answers_(answers), thread_([this] { serve(); }) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return state_ != State::starting; });
}

NotificationDaemon::~NotificationDaemon() {
  // Queued in the context rather than called directly: after a failed start the constructor can
  // return before serve reaches g_main_loop_run, and a quit made before that would be lost.
  // Queued, it runs once the loop does.
  g_main_context_invoke(
      context_,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
}

bool NotificationDaemon::owns_the_name() {
  const std::lock_guard lock(mutex_);
  return state_ == State::owner;
}

std::vector<Notification> NotificationDaemon::shown() {
  const std::lock_guard lock(mutex_);
  return shown_;
}

void NotificationDaemon::settle(State state) {
  {
    const std::lock_guard lock(mutex_);
    state_ = state;
  }
  changed_.notify_all();
}

void NotificationDaemon::on_call(GDBusConnection*, const char*, const char*, const char*,
                                 const char* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<NotificationDaemon*>(data);
  const std::string_view name = method;
  if (name == "Notify") {
    guint32 id = 0;
    {
      const std::lock_guard lock(self->mutex_);
      self->shown_.push_back(read_notification(parameters));
      // The id is the count after adding, so the first is 1. A call that replaces an earlier
      // notification is recorded as a new entry with a new id.
      id = static_cast<guint32>(self->shown_.size());
    }
    if (self->answers_ == Answers::never) {
      self->unanswered_.push_back(gobject::adopt(invocation));  // the call's, never returned
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "GetCapabilities") {
    // Everything a full daemon offers, so that no feature is left out for want of support.
    const char* caps[] = {"actions",         "action-icons", "body",
                          "body-hyperlinks", "body-markup",  "icon-static",
                          "persistence",     "sound",        nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "zelto tests", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);  // CloseNotification
  }
}

void NotificationDaemon::serve() {
  const gobject::Handle<GMainContext> context{g_main_context_new()};
  const gobject::Handle<GMainLoop> loop{g_main_loop_new(context.get(), FALSE)};
  // Set before any call to settle, whose lock makes them visible to the constructor's thread. They
  // stay valid for the destructor, because the handles live until this function returns and that
  // needs the quit.
  context_ = context.get();
  loop_ = loop.get();
  // Calls are dispatched on this thread's own loop: the test thread only sleeps and looks.
  g_main_context_push_thread_default(context.get());
  const gobject::Handle<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
  const gobject::Handle<GDBusNodeInfo> node{g_dbus_node_info_new_for_xml(kInterface, nullptr)};
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  const guint object =
      bus ? g_dbus_connection_register_object(bus.get(), "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr)
          : 0;
  // Without queueing, a name that another process holds is reported as lost at once, so the
  // constructor does not wait for it. Both callbacks arrive through this thread's context, that
  // is, once the loop runs.
  const guint name =
      object ? g_bus_own_name_on_connection(
                   bus.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                   [](GDBusConnection*, const char*, gpointer data) {
                     static_cast<NotificationDaemon*>(data)->settle(State::owner);
                   },
                   [](GDBusConnection*, const char*, gpointer data) {
                     static_cast<NotificationDaemon*>(data)->settle(State::failed);
                   },
                   this, nullptr)
             : 0;
  // With no bus or no registered object neither callback will come, and the constructor would wait
  // forever.
  if (!name) settle(State::failed);
  // Also run after a failure, so that the destructor's quit has a loop to end.
  g_main_loop_run(loop.get());
  unanswered_.clear();
  if (name) g_bus_unown_name(name);
  if (object) g_dbus_connection_unregister_object(bus.get(), object);
  g_main_context_pop_thread_default(context.get());
}

}  // namespace zelto::testing
