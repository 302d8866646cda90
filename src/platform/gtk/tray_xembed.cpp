// The icon as a GtkStatusIcon, which embeds itself in an XEmbed tray: for panels without a
// StatusNotifierWatcher. It docks with the tray manager there is, and again with each new one
// (a panel that starts or restarts), by itself. GtkStatusIcon is deprecated, but it is GTK 3's
// only way into such a tray; this file goes when those panels are gone.

#include "platform/gtk/signals.h"
#include "platform/gtk/tray.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <string>

namespace zelto::platform::gtk {
namespace {

std::optional<Rect> icon_rect(GtkStatusIcon* icon) {
  GdkRectangle area{};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool known = gtk_status_icon_is_embedded(icon) &&
                     gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!known) return std::nullopt;
  // GDK's geometry is logical; the seam speaks physical pixels.
  const double scale = scale_at(area.x, area.y);
  return Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

// Presses do nothing here: GTK's own handling would activate on the press of the left button
// and open a menu on that of the right one, where a tray acts on the release.
gboolean on_press(GtkStatusIcon*, GdkEventButton*, gpointer) {
  return TRUE;
}

void show_menu(Tray& tray, const GdkEvent* trigger) {
  gtk_menu_popup_at_pointer(tray.xembed->menu.get(), trigger);
}

gboolean on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
  Tray& tray = *static_cast<Tray*>(data);
  const Point at = physical_point(event->x_root, event->y_root);
  const auto rect = icon_rect(icon);
  // A press on the icon reports its release wherever the pointer went; off the icon it counts
  // for nothing, as on any button.
  if (rect && (at.x < rect->x || at.x >= rect->x + rect->width || at.y < rect->y ||
               at.y >= rect->y + rect->height)) {
    return TRUE;
  }
  if (event->button == GDK_BUTTON_PRIMARY) {
    report_click(tray, TrayClick{rect.value_or(Rect{at.x, at.y, 1, 1}), false});
  } else if (event->button == GDK_BUTTON_SECONDARY) {
    show_menu(tray, reinterpret_cast<const GdkEvent*>(event));
  }
  return TRUE;
}

// The menu key on an icon that has the keyboard focus.
void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
  show_menu(*static_cast<Tray*>(data), nullptr);
}

// The tray tells the size it draws the icon at; the picture made for that size replaces the one
// GTK would scale.
gboolean on_size_changed(GtkStatusIcon* icon, gint size, gpointer data) {
  const Tray& tray = *static_cast<Tray*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // X11 has one scale for every monitor.
  GdkScreen* const screen = gtk_status_icon_get_screen(icon);
  const int scale = screen ? gdk_screen_get_monitor_scale_factor(screen, 0) : 1;
  GdkPixbuf* const image = image_for(tray, size * std::max(scale, 1));
  if (gtk_status_icon_get_pixbuf(icon) != image) gtk_status_icon_set_from_pixbuf(icon, image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return FALSE;  // GTK still fits it to the size
}

gboolean redock(gpointer data) {
  Tray& tray = *static_cast<Tray*>(data);
  tray.xembed->redock = 0;
  stop_xembed(tray);
  hosts_changed(tray);
  return G_SOURCE_REMOVE;
}

// GTK gives up an icon whose tray went away (a panel that stops or restarts): it destroys the
// icon's window. A new icon, made once the signal is over, docks with the next tray.
void on_embedded_changed(GObject*, GParamSpec*, gpointer data) {
  Tray& tray = *static_cast<Tray*>(data);
  XEmbed& x = *tray.xembed;
  const bool embedded = xembed_embedded(tray);
  if (x.embedded && !embedded && x.redock == 0) x.redock = g_idle_add(redock, &tray);
  x.embedded = embedded;
}

constexpr const char* kItemId = "zelto-item-id";

void on_menu_item(GtkMenuItem* item, gpointer data) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
  if (id) report_menu(*static_cast<Tray*>(data), id);
}

Ref<GtkMenu> make_menu(Tray& tray) {
  Ref<GtkMenu> menu{GTK_MENU(g_object_ref_sink(gtk_menu_new()))};
  for (const TrayMenuItem& entry : tray.config.menu) {
    GtkWidget* item = nullptr;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.label.c_str());
      g_object_set_data_full(G_OBJECT(item), kItemId, g_strdup(entry.id.c_str()), g_free);
      gobject::connect(item, signals::menu_item_activate, on_menu_item, &tray);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
  }
  gtk_widget_show_all(GTK_WIDGET(menu.get()));
  return menu;
}

}  // namespace

Result<void> start_xembed(Tray& tray) {
  XEmbed& x = tray.xembed.emplace();
  x.menu = make_menu(tray);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // Until the tray tells its size: the common 22 pixels.
  x.icon.reset(gtk_status_icon_new_from_pixbuf(image_for(tray, 22)));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!x.icon) {
    tray.xembed.reset();
    return fail("cannot create the tray icon");
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* const icon = x.icon.get();
  // The identifier goes into the icon window's WM_CLASS. gtk_status_icon_set_name would hide,
  // unrealize and show the icon's window to set it, which leaves GDK's bookkeeping of that
  // window out of step (GDK complains once the tray embeds it).
#ifdef GDK_WINDOWING_X11
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
    std::string id = tray.config.id;
    XClassHint hint{id.data(), id.data()};
    XSetClassHint(GDK_DISPLAY_XDISPLAY(display), gtk_status_icon_get_x11_window_id(icon), &hint);
  }
#endif
  gtk_status_icon_set_title(icon, tray.config.title.c_str());
  gtk_status_icon_set_tooltip_text(icon, tray.tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  gobject::connect(icon, signals::icon_button_press, on_press, &tray);
  gobject::connect(icon, signals::icon_button_release, on_release, &tray);
  gobject::connect(icon, signals::icon_popup_menu, on_popup_menu, &tray);
  gobject::connect(icon, signals::icon_size_changed, on_size_changed, &tray);
  gobject::connect(icon, gobject::notify("notify::embedded"), on_embedded_changed, &tray);
  return {};
}

void stop_xembed(Tray& tray) {
  if (!tray.xembed) return;
  if (tray.xembed->redock != 0) g_source_remove(tray.xembed->redock);
  // Its window goes with it, and the tray drops the icon.
  gtk_menu_popdown(tray.xembed->menu.get());
  g_signal_handlers_disconnect_by_data(tray.xembed->icon.get(), &tray);
  tray.xembed.reset();
}

bool xembed_embedded(Tray& tray) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_status_icon_is_embedded(tray.xembed->icon.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void xembed_tooltip_changed(Tray& tray) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_tooltip_text(tray.xembed->icon.get(), tray.tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::optional<Rect> xembed_rect(Tray& tray) {
  return icon_rect(tray.xembed->icon.get());
}

}  // namespace zelto::platform::gtk
