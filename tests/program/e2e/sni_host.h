#pragma once

// A tray host of the tests' own on the session bus. It owns org.kde.StatusNotifierWatcher, keeps
// the items that register with it as a watcher does, and talks to an item as a panel does: its
// properties, Activate, and its menu over com.canonical.dbusmenu. Its connection runs on a thread
// and main context of its own, so the test's thread may block while the host answers.

#include "gobject/handle.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelto::e2e {

using Variant = gobject::Handle<GVariant>;

struct SniItem {
  std::string service;  // the bus name the item registered
  std::string path;     // its object
  bool operator==(const SniItem&) const = default;
};

struct MenuEntry {
  int id = 0;
  std::string type;  // "separator", or empty for a standard item
  std::string label;
};

class SniHost {
 public:
  SniHost();   // owns the watcher's name when ok()
  ~SniHost();  // the watcher leaves the bus
  SniHost(const SniHost&) = delete;
  SniHost& operator=(const SniHost&) = delete;

  bool ok() const { return owned_; }

  // The watcher's RegisteredStatusNotifierItems property, read over the bus.
  std::vector<std::string> registered_property() const;
  // RegisterStatusNotifierItem calls so far, and the items registered now.
  int registrations() const;
  std::vector<SniItem> items() const;
  // Waits until an item is registered; nullopt after `timeout`.
  std::optional<SniItem> wait_item(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits until `count` registrations have been made.
  bool wait_registrations(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // The item's property `name`, or null when the item does not answer.
  Variant property(const SniItem& item, const char* name) const;
  // The item's tooltip as a panel shows it: its title, and on a line below its body if any.
  std::optional<std::string> tooltip(const SniItem& item) const;
  bool activate(const SniItem& item, int x, int y) const;
  // NewToolTip signals seen from any item.
  int tooltip_signals() const;
  bool wait_tooltip_signals(int count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Forgets the item while it is still on the bus, and says so as a watcher does.
  void drop(const SniItem& item);

  // The children of the menu's root, from GetLayout on the item's Menu object.
  std::optional<std::vector<MenuEntry>> menu(const SniItem& item) const;
  // Sends the dbusmenu "clicked" event to the entry `id`.
  bool click_menu(const SniItem& item, int id) const;

 private:
  void serve();  // the host's thread
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer self);
  static void on_tooltip(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant*, gpointer self);
  static void on_item_vanished(GDBusConnection*, const char* name, gpointer self);
  void emit(const char* signal, const std::string& item);

  gobject::Handle<GMainContext> context_;
  gobject::Handle<GMainLoop> loop_;
  gobject::Handle<GDBusConnection> bus_;
  gobject::Handle<GDBusNodeInfo> node_;
  bool owned_ = false;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  std::vector<SniItem> items_;
  std::vector<guint> watches_;
  int registrations_ = 0;
  int tooltip_signals_ = 0;
};

}  // namespace zelto::e2e
