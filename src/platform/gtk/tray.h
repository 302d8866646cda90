#pragma once

// The tray icon, shared by its two ways onto a panel: a StatusNotifierItem on the session bus
// (tray_sni.cpp) where a watcher hosts items, else a GtkStatusIcon that embeds itself in an
// XEmbed tray (tray_xembed.cpp). UI thread only.

#include "platform/gtk/shell.h"

#include <libdbusmenu-glib/server.h>

#include <optional>
#include <string>

namespace zelto::platform::gtk {

using Variant = gobject::Handle<GVariant>;
using NodeInfo = gobject::Handle<GDBusNodeInfo>;

struct Sni {
  Ref<GDBusConnection> bus;
  std::string bus_name;  // org.kde.StatusNotifierItem-<pid>-1
  NodeInfo node;
  guint object = 0;      // the registration of the item's object
  guint watch = 0;       // the watch on the watcher's name
  bool hosted = false;   // the watcher there now took the item
  unsigned watcher = 0;  // counts the watchers seen, so that a late answer of a gone one is dropped
  guint dropped = 0;     // the subscription to the watcher's StatusNotifierItemUnregistered
  int registered_again = 0;  // times the watcher there now was given the item again
  Ref<DbusmenuServer> menu;
  Variant pixmap;  // IconPixmap, built once
  // Where the last Activate pointed: the best the item ever learns of the icon's place.
  std::optional<Rect> activated_at;
};

struct XEmbed {
  Ref<GtkStatusIcon> icon;
  Ref<GtkMenu> menu;
  bool embedded = false;
  guint redock = 0;  // the idle source that makes the icon afresh
};

struct Tray {
  TrayConfig config;
  std::string tooltip;
  std::vector<Ref<GdkPixbuf>> images;  // as given, one per size
  std::optional<Sni> sni;
  std::optional<XEmbed> xembed;
  std::string icon_theme_path;  // where the item's IconName is found; empty: nowhere
};

// Puts `tray` on the bus as an item with its menu, and registers it with each watcher that
// appears; an error message when it cannot.
Result<void> start_sni(Tray& tray, Ref<GDBusConnection> bus);
void sni_tooltip_changed(Tray& tray);

Result<void> start_xembed(Tray& tray);
void stop_xembed(Tray& tray);
bool xembed_embedded(Tray& tray);
void xembed_tooltip_changed(Tray& tray);
std::optional<Rect> xembed_rect(Tray& tray);

// Called when a watcher took or dropped the item, or a tray embedded or dropped the XEmbed icon:
// the XEmbed icon is made or removed to match.
void hosts_changed(Tray& tray);

// The picture closest to `size` pixels, not smaller where there is one.
GdkPixbuf* image_for(const Tray& tray, int size);

// The scale of the monitor under a point in GDK's logical root coordinates; 1 off every monitor.
double scale_at(double x, double y);
// Logical root coordinates in physical pixels.
Point physical_point(double x, double y);
// Whether the physical point lies on one of the monitors.
bool on_a_monitor(double x, double y);
// The pointer's position, physical; the origin when there is no pointer.
Point pointer_position();

// The activation token a panel handed over with its last click on the icon (on X11 a startup id
// that carries the click's time), while it is fresh: a window shown for the click takes the focus
// with it, which a window manager that prevents focus stealing grants only so. Taken once.
void set_activation_token(std::string token);
std::optional<std::string> take_activation_token();

// Runs a tray handler of the program; nothing it throws reaches the caller.
void report_click(Tray& tray, const TrayClick& click);
void report_menu(Tray& tray, const std::string& id);

}  // namespace zelto::platform::gtk
