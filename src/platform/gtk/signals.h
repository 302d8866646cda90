/*
 * Pairs each signal name with its emitter type, the callback's return type and the arguments
 * between emitter and user data. The compiler sees only these declared types, while GObject looks
 * the name up at run time, so a misspelt name or wrong argument list here still compiles.
 */
#pragma once

// The signals the shell connects to, each with the arguments its emitter passes (from the
// toolkits' documentation), for gobject::connect to check the callbacks against.

#include "gobject/handle.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelto::platform::gtk::signals {

using gobject::Signal;

inline constexpr Signal<GApplication, void> app_activate{"activate"};
inline constexpr Signal<GtkMenuItem, void> menu_item_activate{"activate"};

// Returning TRUE keeps GTK's default handler from destroying the window.
inline constexpr Signal<GtkWidget, gboolean, GdkEvent*> delete_event{"delete-event"};
inline constexpr Signal<GtkWidget, gboolean, GdkEvent*> map_event{"map-event"};
inline constexpr Signal<GtkWidget, gboolean, GdkEventConfigure*> configure_event{"configure-event"};
inline constexpr Signal<GtkWidget, gboolean, GdkEventProperty*> property_notify_event{
    "property-notify-event"};
inline constexpr Signal<GtkWidget, void> destroy{"destroy"};
inline constexpr Signal<GtkWidget, void> realize{"realize"};
inline constexpr Signal<GtkWidget, void> show{"show"};
inline constexpr Signal<GtkWidget, void> hide{"hide"};

// GtkStatusIcon is a GObject but no GtkWidget, so its button signals need their own emitter type.
inline constexpr Signal<GtkStatusIcon, gboolean, GdkEventButton*> icon_button_press{
    "button-press-event"};
inline constexpr Signal<GtkStatusIcon, gboolean, GdkEventButton*> icon_button_release{
    "button-release-event"};
inline constexpr Signal<GtkStatusIcon, void, guint, guint> icon_popup_menu{"popup-menu"};
inline constexpr Signal<GtkStatusIcon, gboolean, gint> icon_size_changed{"size-changed"};

// A callback that decides later returns TRUE and holds a reference on the decision until then.
inline constexpr Signal<WebKitWebView, gboolean, WebKitPolicyDecision*, WebKitPolicyDecisionType>
    decide_policy{"decide-policy"};
inline constexpr Signal<WebKitWebView, GtkWidget*, WebKitNavigationAction*> create{"create"};
inline constexpr Signal<WebKitWebView, void, WebKitLoadEvent> load_changed{"load-changed"};
// The URI and the error stay the emitter's; the callback must not free them.
inline constexpr Signal<WebKitWebView, gboolean, WebKitLoadEvent, gchar*, GError*> load_failed{
    "load-failed"};
inline constexpr Signal<WebKitWebView, gboolean, WebKitUserMessage*> user_message_received{
    "user-message-received"};
inline constexpr Signal<WebKitCookieManager, void> cookies_changed{"changed"};

// "script-message-with-reply-received::<handler>".
inline Signal<WebKitUserContentManager, gboolean, JSCValue*, WebKitScriptMessageReply*>
script_message_with_reply(const char* detailed) {
  // The detail after "::" must equal the handler's registered name, or the callback never runs.
  return {detailed};
}

}  // namespace zelto::platform::gtk::signals
