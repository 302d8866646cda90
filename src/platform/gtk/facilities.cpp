// Desktop notifications, the opener and start at login.

#include "platform/gtk/shell.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "platform/xdg/autostart.h"

namespace zelto::platform {
namespace {

const std::string& app_name() {
  const Config& config = gtk::shell().config;
  return config.app_name.empty() ? config.app_id : config.app_name;
}

}  // namespace

// Notifications go to org.freedesktop.Notifications as one asynchronous call, completed by the UI
// thread's main loop: nothing waits for the daemon, so one that hangs or is absent holds up neither
// the page nor the poller. At most one call is in flight; a notification raised meanwhile waits
// for it, and a later one takes its place, so a hung daemon costs one waiting notification.
namespace {

struct Notice {
  std::string title;
  std::string body;
};

struct Notices {
  bool in_flight = false;
  std::optional<Notice> waiting;
};

Notices& notices() {
  static Notices n;  // UI thread only
  return n;
}

void send_next();

void on_notify_answered(GObject* source, GAsyncResult* result, gpointer) {
  // The reply and the error are dropped unread.
  gobject::Handle<GError> error;
  const gobject::Handle<GVariant> reply{
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out())};
  // No daemon, a refusal or a time-out: the notification is dropped.
  notices().in_flight = false;
  send_next();
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
  gobject::Handle<GError> error;
  const gobject::Handle<GDBusConnection> bus{g_bus_get_finish(result, error.out())};
  if (bus == nullptr) {
    notices().in_flight = false;
    send_next();
    return;
  }
  // Named the way the desktop finds the program's entry and its installed icon.
  const std::string& id = gtk::shell().config.app_id;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id.c_str()));
  g_variant_builder_add(&hints, "{sv}", "sender-pid",
                        g_variant_new_int64(static_cast<gint64>(getpid())));
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", app_name().c_str(), 0u, id.c_str(), notice->title.c_str(),
                    notice->body.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_answered, nullptr);
}

void send_next() {
  Notices& n = notices();
  if (n.in_flight || !n.waiting) return;
  n.in_flight = true;
  auto* notice = new Notice(std::move(*n.waiting));
  n.waiting.reset();
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, notice);
}

}  // namespace

void notify(std::string_view title, std::string_view body) {
  post([notice = Notice{std::string(title), std::string(body)}]() mutable {
    notices().waiting = std::move(notice);
    send_next();
  });
}

bool open_uri(std::string_view uri) {
  const std::string text(uri);
  gobject::Handle<GError> error;
  return g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out());
}

Result<void> set_autostart(bool enabled) {
  const Config& config = gtk::shell().config;
  const auto file = xdg::autostart_file(config.app_id);
  if (!enabled) return xdg::remove_autostart(file);
  // The entry starts the installed program, wherever it was installed.
  const auto self = xdg::installed_program();
  if (!self) return fail("cannot find the program's own file");
  std::vector<std::string> argv{self->string()};
  argv.insert(argv.end(), config.autostart_args.begin(), config.autostart_args.end());
  return xdg::write_autostart(file, argv, app_name());
}

std::optional<bool> autostart_registered() {
  return xdg::autostart_present(xdg::autostart_file(gtk::shell().config.app_id));
}

}  // namespace zelto::platform
