// The icon as a StatusNotifierItem: an object on the session bus that the panel's watcher is told
// about, with its menu served over com.canonical.dbusmenu.

#include "platform/gtk/tray.h"

#include "platform/gtk/sway.h"

#include <unistd.h>

#include <cstdint>
#include <vector>

namespace zelto::platform::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/menu";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The pictures as the protocol carries them, one per size: ARGB32, each pixel's bytes in network
// order. The panel picks the size it draws.
Variant icon_pixmap(const std::vector<Ref<GdkPixbuf>>& images) {
  std::vector<GVariant*> entries;
  for (const Ref<GdkPixbuf>& image : images) {
    GdkPixbuf* const pixbuf = image.get();
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* const pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> argb;
    argb.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      const guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x, p += channels) {
        argb.insert(argb.end(), {alpha ? p[3] : std::uint8_t{255}, p[0], p[1], p[2]});
      }
    }
    GVariant* const bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    entries.push_back(g_variant_new("(ii@ay)", width, height, bytes));
  }
  return Variant{g_variant_ref_sink(
      g_variant_new_array(G_VARIANT_TYPE("(iiay)"), entries.data(), entries.size()))};
}

// The status line is the tooltip's title and there is no body: panels show the title in bold
// with the body under it, and the line already starts with the program's name.
GVariant* tooltip(const Tray& tray) {
  return g_variant_new("(s@a(iiay)ss)", "",
                       g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                       tray.tooltip.c_str(), "");
}

// The theme name only where the theme holds it: some panels draw nothing for a name they cannot
// find instead of falling back to the pixmaps.
const char* icon_name(const Tray& tray) {
  return tray.icon_theme_path.empty() ? "" : tray.config.icon_name.c_str();
}

GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                       GError** error, gpointer data) {
  const Tray& tray = *static_cast<Tray*>(data);
  const std::string_view property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(tray.config.id.c_str());
  if (property == "Title") return g_variant_new_string(tray.config.title.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconName") return g_variant_new_string(icon_name(tray));
  if (property == "IconThemePath") return g_variant_new_string(tray.icon_theme_path.c_str());
  if (property == "IconPixmap") return g_variant_ref(tray.sni->pixmap.get());
  if (property == "ToolTip") return tooltip(tray);
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void call_method(GDBusConnection*, const char*, const char*, const char*, const char* name,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  Tray& tray = *static_cast<Tray*>(data);
  // The panel waits for the answer; the click's work comes after it.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (std::string_view(name) == "ProvideXdgActivationToken") {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    set_activation_token(token);
    return;
  }
  if (std::string_view(name) != "Activate") return;  // ContextMenu: the panel shows the menu
  gint32 x = 0;
  gint32 y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  // A panel that does not know where the icon is may send a point off every screen; the pointer,
  // which just clicked the icon, is then the nearest thing to its place.
  Point at{static_cast<double>(x), static_cast<double>(y)};
  // On sway the pointer's place on the X server is stale (the panel is a Wayland client), and a
  // panel may pass the click's place inside the icon instead of on the screen: such a click
  // leaves the icon's place unknown.
  if (const auto outputs = sway_outputs(); !outputs.empty()) {
    const auto placed = sway::screen_point(outputs, at);
    if (!placed) {
      report_click(tray, TrayClick{{}, false, false});
      return;
    }
    at = *placed;
  }
  if (!on_a_monitor(at.x, at.y)) at = pointer_position();
  const Rect rect{at.x, at.y, 1, 1};
  tray.sni->activated_at = rect;
  report_click(tray, TrayClick{rect, false});
}

// A registration in flight; the answer counts only while its watcher is still the one there.
struct Registration {
  Tray* tray;
  unsigned watcher;
};

// A watcher that refuses the item shows no icon: the XEmbed icon stands in until the next owner
// of its name takes the item.
void registered(GObject* bus, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Registration> r{static_cast<Registration*>(data)};
  gobject::Handle<GError> error;
  const Variant reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out())};
  Sni& sni = *r->tray->sni;
  if (r->watcher != sni.watcher) return;
  sni.hosted = reply != nullptr;
  hosts_changed(*r->tray);
}

void register_item(Tray& tray) {
  g_dbus_connection_call(
      tray.sni->bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", tray.sni->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      -1, nullptr, registered, new Registration{&tray, tray.sni->watcher});
}

// Each new owner of the watcher's name is a new panel, which learns of the item only this way.
void watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  Tray& tray = *static_cast<Tray*>(data);
  ++tray.sni->watcher;
  tray.sni->registered_again = 0;
  register_item(tray);
}

// How often a watcher that drops the item while it is still here is given it again. A panel may
// lose an item it was setting up when the item's registration crosses the panel's own search of
// the bus; one that keeps refusing it is left be.
constexpr int kRegisterAgain = 3;

void item_dropped(GDBusConnection*, const char*, const char*, const char*, const char*,
                  GVariant* parameters, gpointer data) {
  Tray& tray = *static_cast<Tray*>(data);
  Sni& sni = *tray.sni;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
  const char* text = nullptr;
  g_variant_get(parameters, "(&s)", &text);
  // Watchers name an item by its bus name, some with its object path after it.
  const std::string_view item = text;
  const bool ours = item == sni.bus_name || item == sni.bus_name + kItemPath;
  if (!ours || sni.registered_again >= kRegisterAgain) return;
  ++sni.registered_again;
  register_item(tray);
}

// Also called once at the start when there is no watcher.
void watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  Tray& tray = *static_cast<Tray*>(data);
  ++tray.sni->watcher;
  tray.sni->hosted = false;
  hosts_changed(tray);
}

constexpr const char* kItemId = "zelto-item-id";

// An underscore in a dbusmenu label marks a mnemonic; doubled, it shows as it stands.
std::string literal_label(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

constexpr gobject::Signal<DbusmenuMenuitem, void, guint> kItemActivated{
    DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED};

void menu_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
  if (id) report_menu(*static_cast<Tray*>(data), id);
}

Ref<DbusmenuServer> make_menu(Tray& tray) {
  const Ref<DbusmenuMenuitem> root{dbusmenu_menuitem_new()};
  for (const TrayMenuItem& entry : tray.config.menu) {
    const Ref<DbusmenuMenuitem> item{dbusmenu_menuitem_new()};
    if (entry.id.empty()) {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                     literal_label(entry.label).c_str());
      g_object_set_data_full(G_OBJECT(item.get()), kItemId, g_strdup(entry.id.c_str()), g_free);
      gobject::connect(item.get(), kItemActivated, menu_item_activated, &tray);
    }
    dbusmenu_menuitem_child_append(root.get(), item.get());
  }
  Ref<DbusmenuServer> server{dbusmenu_server_new(kMenuPath)};
  dbusmenu_server_set_root(server.get(), root.get());
  return server;
}

}  // namespace

Result<void> start_sni(Tray& tray, Ref<GDBusConnection> bus) {
  Sni& sni = tray.sni.emplace();
  sni.bus = std::move(bus);
  sni.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  sni.pixmap = icon_pixmap(tray.images);

  gobject::Handle<GError> error;
  sni.node.reset(g_dbus_node_info_new_for_xml(kIntrospection, error.out()));
  if (!sni.node) return fail(std::string("the item's interface: ") + error->message);

  const Variant reply{g_dbus_connection_call_sync(
      sni.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", sni.bus_name.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
  if (!reply) return fail(std::string("cannot own the tray item's name: ") + error->message);
  guint32 owned = 0;
  g_variant_get(reply.get(), "(u)", &owned);
  if (owned != 1) return fail("the name " + sni.bus_name + " belongs to another program");

  // Nothing fails after this: the object and the menu refer to `tray` for good.
  static const GDBusInterfaceVTable vtable{call_method, get_property, nullptr, {}};
  sni.object = g_dbus_connection_register_object(
      sni.bus.get(), kItemPath, g_dbus_node_info_lookup_interface(sni.node.get(), kItemInterface),
      &vtable, &tray, nullptr, error.out());
  if (sni.object == 0) return fail(std::string("cannot export the tray item: ") + error->message);
  sni.menu = make_menu(tray);
  sni.dropped = g_dbus_connection_signal_subscribe(
      sni.bus.get(), kWatcherName, kWatcherName, "StatusNotifierItemUnregistered", kWatcherPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, item_dropped, &tray, nullptr);
  sni.watch =
      g_bus_watch_name_on_connection(sni.bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     watcher_appeared, watcher_vanished, &tray, nullptr);
  return {};
}

void sni_tooltip_changed(Tray& tray) {
  g_dbus_connection_emit_signal(tray.sni->bus.get(), nullptr, kItemPath, kItemInterface,
                                "NewToolTip", nullptr, nullptr);
}

}  // namespace zelto::platform::gtk
