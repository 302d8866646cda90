// Session-bus peers for bench/compare/run, each until SIGTERM or SIGINT:
//
//   compare_bus host    the tests' tray host; prints "ready", then "registered NS SERVICE" (NS: the
//                       wall clock in nanoseconds) for every item that registers with it
//   compare_bus portal  owns the desktop portal's name and never answers a call to it, as a
//                       portal that hangs does; prints "ready" once it owns the name

#include <gio/gio.h>
#include <glib-unix.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "gobject/handle.h"
#include "sni_host.h"

namespace {

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

zelto::gobject::Handle<GMainLoop> loop;

void run_until_signal() {
  for (const int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer) {
          g_main_loop_quit(loop.get());
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  g_main_loop_run(loop.get());
}

int host() {
  zelto::e2e::SniHost host;
  if (!host.ok()) {
    std::fprintf(stderr, "compare_bus: the tray host could not own the watcher's name\n");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  // The host serves on a thread of its own; this one reports each registration as it comes.
  std::thread([&host] {
    for (int seen = 0;; ++seen) {
      while (!host.wait_registrations(seen + 1, std::chrono::hours(1))) {
      }
      const long long at = now_ns();
      const auto items = host.items();
      std::printf("registered %lld %s\n", at, items.empty() ? "-" : items.back().service.c_str());
      std::fflush(stdout);
    }
  }).detach();
  run_until_signal();
  std::fflush(stdout);
  std::_Exit(0);  // the reporting thread blocks for good
}

// Drops every message sent to this connection's names, so that no call is ever answered.
GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    const char* sender = g_dbus_message_get_sender(message);
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0) {
      // The filter owns the message; dropping it drops the call.
      const zelto::gobject::Handle<GDBusMessage> dropped{message};
      return nullptr;
    }
  }
  return message;
}

int portal() {
  zelto::gobject::Handle<GError> error;
  const zelto::gobject::Handle<GDBusConnection> bus{
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out())};
  if (!bus) {
    std::fprintf(stderr, "compare_bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus.get(), swallow, nullptr, nullptr);
  g_bus_own_name_on_connection(
      bus.get(), "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      +[](GDBusConnection*, const char*, gpointer) {
        std::puts("ready");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const char*, gpointer) {
        std::fprintf(stderr, "compare_bus: the portal's name is taken\n");
        g_main_loop_quit(loop.get());
      },
      nullptr, nullptr);
  run_until_signal();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  loop.reset(g_main_loop_new(nullptr, FALSE));
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "host") return host();
  if (mode == "portal") return portal();
  std::fprintf(stderr, "usage: %s host | portal\n", argv[0]);
  return 2;
}
