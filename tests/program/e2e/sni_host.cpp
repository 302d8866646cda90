/*
 * Plays the desktop panel's part for tray icons: it owns the StatusNotifierWatcher name on the
 * session bus, records the items that register and lets a test read and click them. A thread with
 * its own main context runs the bus callbacks, which change the shared lists and counters under
 * mutex_ and then notify changed_, on which the wait methods sleep. Calls to an item are
 * synchronous and go out from the caller's thread on the same connection. The constructor returns
 * once the thread has tried to take the name; the destructor ends the loop and joins the thread.
 */
#include "sni_host.h"

#include <algorithm>

namespace zelto::e2e {
namespace {

// Serves as both the bus name and the interface name of the watcher's signals and properties.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this description before it runs a handler. Both methods take
// one string, which lets on_method unpack either in the same way.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Gives null for every failure alike: an error reply, no answer within 10 seconds, or a reply that
// is not of reply_type. A floating `parameters` is consumed by the call.
Variant call(GDBusConnection* bus, const SniItem& item, const char* interface, const char* method,
             GVariant* parameters, const char* reply_type) {
  return Variant{g_dbus_connection_call_sync(bus, item.service.c_str(), item.path.c_str(),
                                             interface, method, parameters,
                                             reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr)};
}

std::string item_text(const SniItem& item) {
  return item.service + item.path;
}

}  // namespace

SniHost::SniHost() {
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  // started_ is set even when the bus or the name could not be had, so this wait ends either way.
  // After it, context_, loop_ and bus_ are set up and can be read from this thread without the
  // lock.
  changed_.wait(lock, [this] { return started_; });
}

SniHost::~SniHost() {
  // The closing is queued to the serving thread, so g_main_loop_quit runs inside the loop. Called
  // directly from here it could come before g_main_loop_run, which would then miss it, and the
  // join would never return.
  if (context_) {
    // Closing the connection gives the watcher's name up; the items see their watcher go.
    g_main_context_invoke(
        context_.get(),
        [](gpointer data) {
          auto* self = static_cast<SniHost*>(data);
          if (self->bus_) g_dbus_connection_close_sync(self->bus_.get(), nullptr, nullptr);
          g_main_loop_quit(self->loop_.get());
          return G_SOURCE_REMOVE;
        },
        this);
  }
  thread_.join();
}

void SniHost::serve() {
  context_.reset(g_main_context_new());
  // GDBus delivers calls, signals and name changes in the context that was the thread's default
  // when each was set up. This push must therefore come before the registrations below, or the
  // callbacks would go to a context that nobody here runs.
  g_main_context_push_thread_default(context_.get());
  loop_.reset(g_main_loop_new(context_.get(), FALSE));

  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // A connection of its own, so that this host comes and goes like a panel does.
  if (address) {
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }
  if (bus_) {
    g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
    node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
    static const GDBusInterfaceVTable vtable{on_method, on_property, nullptr, {}};
    // The object is in place before the name is requested, so an item that sees the watcher appear
    // can register at once.
    g_dbus_connection_register_object(bus_.get(), kWatcherPath, node_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_connection_signal_subscribe(bus_.get(), nullptr, kItemInterface, "NewToolTip", nullptr,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_tooltip, this,
                                       nullptr);
    const Variant reply{g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kWatcherName, 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)};
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply.get(), "(u)", &result);
      // 1 says that this connection is now the name's primary owner. If another watcher holds the
      // name, the bus answers 3, since queueing was declined, and owned_ becomes false.
      owned_ = result == 1;
    }
  }
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  changed_.notify_all();

  g_main_loop_run(loop_.get());

  // The watches go before the context is run empty below, so that no late on_item_vanished tries
  // to emit on a bus_ that is already gone.
  for (guint watch : watches_) g_bus_unwatch_name(watch);
  bus_.reset();
  node_.reset();
  loop_.reset();
  g_main_context_pop_thread_default(context_.get());
  // Sources that the closed connection left behind go with the context.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  context_.reset();
}

void SniHost::emit(const char* signal, const std::string& item) {
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kWatcherPath, kWatcherName, signal,
                                g_variant_new("(s)", item.c_str()), nullptr);
}

void SniHost::on_method(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer data) {
  auto* self = static_cast<SniHost*>(data);
  const char* arg = nullptr;
  g_variant_get(parameters, "(&s)", &arg);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (std::string_view(method) != "RegisterStatusNotifierItem") return;
  // An item names its bus name, or only its object path on the sender's connection.
  SniItem item = arg[0] == '/' ? SniItem{sender, arg} : SniItem{arg, "/StatusNotifierItem"};
  bool added = false;
  {
    std::lock_guard lock(self->mutex_);
    // Repeats count here but not in items_: an item that registers twice makes two registrations,
    // one entry and one StatusNotifierItemRegistered signal.
    ++self->registrations_;
    if (std::find(self->items_.begin(), self->items_.end(), item) == self->items_.end()) {
      self->items_.push_back(item);
      added = true;
      // The callback comes later from the loop, not from within this call, so holding mutex_ does
      // not deadlock. Two items of one service get two watches; the first callback removes both
      // items and the second finds nothing left.
      self->watches_.push_back(g_bus_watch_name_on_connection(
          self->bus_.get(), item.service.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
          on_item_vanished, self, nullptr));
    }
  }
  self->changed_.notify_all();
  if (added) self->emit("StatusNotifierItemRegistered", item_text(item));
}

// Forgets an item whose program may still be on the bus. Its name watch stays, and the item is
// added again if it registers once more.
void SniHost::drop(const SniItem& item) {
  {
    std::lock_guard lock(mutex_);
    std::erase(items_, item);
  }
  changed_.notify_all();
  emit("StatusNotifierItemUnregistered", item_text(item));
}

void SniHost::on_item_vanished(GDBusConnection*, const char* name, gpointer data) {
  auto* self = static_cast<SniHost*>(data);
  // The removed items are kept aside so that the signals go out after the lock is released.
  std::vector<SniItem> gone;
  {
    std::lock_guard lock(self->mutex_);
    auto& items = self->items_;
    for (auto it = items.begin(); it != items.end();) {
      if (it->service == name) {
        gone.push_back(*it);
        it = items.erase(it);
      } else {
        ++it;
      }
    }
  }
  self->changed_.notify_all();
  for (const SniItem& item : gone) self->emit("StatusNotifierItemUnregistered", item_text(item));
}

GVariant* SniHost::on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer data) {
  auto* self = static_cast<SniHost*>(data);
  const std::string_view property = name;
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  // Of the three declared properties only RegisteredStatusNotifierItems gets this far, and it is
  // answered with the current list.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  std::lock_guard lock(self->mutex_);
  for (const SniItem& item : self->items_) {
    g_variant_builder_add(&builder, "s", item_text(item).c_str());
  }
  return g_variant_builder_end(&builder);
}

void SniHost::on_tooltip(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant*, gpointer data) {
  auto* self = static_cast<SniHost*>(data);
  {
    std::lock_guard lock(self->mutex_);
    ++self->tooltip_signals_;
  }
  self->changed_.notify_all();
}

std::vector<std::string> SniHost::registered_property() const {
  std::vector<std::string> out;
  // Asks over the bus instead of reading items_, to get what any other client would. on_property
  // answers on the serving thread, so a call from that thread would block itself until the
  // time-out.
  const Variant reply =
      call(bus_.get(), {kWatcherName, kWatcherPath}, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"), "(v)");
  if (!reply) return out;
  Variant value;
  g_variant_get(reply.get(), "(v)", value.out());
  GVariantIter iter;
  g_variant_iter_init(&iter, value.get());
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

int SniHost::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

std::vector<SniItem> SniHost::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::optional<SniItem> SniHost::wait_item(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
  return items_.front();
}

// `count` is a total since the host started, so a caller that waits for one more registration
// passes registrations() + 1.
bool SniHost::wait_registrations(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return registrations_ >= count; });
}

Variant SniHost::property(const SniItem& item, const char* name) const {
  const Variant reply = call(bus_.get(), item, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", kItemInterface, name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return Variant{value};
}

std::optional<std::string> SniHost::tooltip(const SniItem& item) const {
  const Variant value = property(item, "ToolTip");
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    return std::nullopt;
  }
  // As panels show it: the title, and the body under it where there is one.
  const Variant title{g_variant_get_child_value(value.get(), 2)};
  const Variant body{g_variant_get_child_value(value.get(), 3)};
  std::string text = g_variant_get_string(title.get(), nullptr);
  const std::string below = g_variant_get_string(body.get(), nullptr);
  // A title "Zelto" with the body "82%" gives "Zelto\n82%"; with an empty body it stays "Zelto".
  if (!below.empty()) text += "\n" + below;
  return text;
}

// True means that the item answered the call, not that a window is showing yet.
bool SniHost::activate(const SniItem& item, int x, int y) const {
  return call(bus_.get(), item, kItemInterface, "Activate", g_variant_new("(ii)", x, y), "()") !=
         nullptr;
}

int SniHost::tooltip_signals() const {
  std::lock_guard lock(mutex_);
  return tooltip_signals_;
}

bool SniHost::wait_tooltip_signals(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return tooltip_signals_ >= count; });
}

std::optional<std::vector<MenuEntry>> SniHost::menu(const SniItem& item) const {
  const Variant path = property(item, "Menu");
  if (!path || !g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH)) return std::nullopt;
  const SniItem menu{item.service, g_variant_get_string(path.get(), nullptr)};
  const char* const names[] = {"type", "label", nullptr};
  // Parent 0 is the menu's root and depth 1 stops at its direct children, so entries of submenus
  // are not listed. The reply holds a revision, then the root as id, properties and children, each
  // child boxed in a variant of its own.
  const Variant reply = call(bus_.get(), menu, kMenuInterface, "GetLayout",
                             g_variant_new("(ii^as)", 0, 1, names), "(u(ia{sv}av))");
  if (!reply) return std::nullopt;
  const Variant layout{g_variant_get_child_value(reply.get(), 1)};
  const Variant children{g_variant_get_child_value(layout.get(), 2)};
  std::vector<MenuEntry> entries;
  for (gsize i = 0, n = g_variant_n_children(children.get()); i < n; ++i) {
    const Variant boxed{g_variant_get_child_value(children.get(), i)};
    const Variant child{g_variant_get_variant(boxed.get())};
    MenuEntry entry;
    g_variant_get_child(child.get(), 0, "i", &entry.id);
    const Variant props{g_variant_get_child_value(child.get(), 1)};
    const char* text = nullptr;
    // A property the program leaves out keeps the default of MenuEntry.
    if (g_variant_lookup(props.get(), "type", "&s", &text)) entry.type = text;
    if (g_variant_lookup(props.get(), "label", "&s", &text)) entry.label = text;
    entries.push_back(entry);
  }
  return entries;
}

bool SniHost::click_menu(const SniItem& item, int id) const {
  const Variant path = property(item, "Menu");
  if (!path || !g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH)) return false;
  // The menu is an object of its own on the item's connection, so the click goes to that path,
  // with an `id` as menu() reports it.
  const SniItem menu{item.service, g_variant_get_string(path.get(), nullptr)};
  return call(bus_.get(), menu, kMenuInterface, "Event",
              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()") != nullptr;
}

}  // namespace zelto::e2e
