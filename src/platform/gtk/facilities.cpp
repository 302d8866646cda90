// Desktop notifications, the opener and start at login.

#include "platform/gtk/shell.h"

#include <libnotify/notify.h>

#include <filesystem>

#include "platform/xdg/autostart.h"

namespace zelto::platform {
namespace {

const std::string& app_name() {
  const Config& config = gtk::shell().config;
  return config.app_name.empty() ? config.app_id : config.app_name;
}

}  // namespace

void notify(std::string_view title, std::string_view body) {
  // libnotify keeps global state and signal subscriptions on the main context: UI thread only.
  post([title = std::string(title), body = std::string(body)] {
    static const bool ready = notify_init(app_name().c_str());
    if (!ready) return;
    const gtk::Ref<NotifyNotification> notification{
        notify_notification_new(title.c_str(), body.c_str(), nullptr)};
    g_autoptr(GError) error = nullptr;
    notify_notification_show(notification.get(), &error);  // no daemon, no notification
  });
}

bool open_uri(std::string_view uri) {
  const std::string text(uri);
  g_autoptr(GError) error = nullptr;
  return g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
}

std::optional<std::string> set_autostart(bool enabled) {
  const Config& config = gtk::shell().config;
  const auto file = xdg::autostart_file(config.app_id);
  if (!enabled) return xdg::remove_autostart(file);
  // The entry starts the installed program, wherever it was installed.
  const auto self = xdg::installed_program();
  if (!self) return std::string("cannot find the program's own file");
  std::vector<std::string> argv{self->string()};
  argv.insert(argv.end(), config.autostart_args.begin(), config.autostart_args.end());
  return xdg::write_autostart(file, argv, app_name());
}

std::optional<bool> autostart_registered() {
  return xdg::autostart_present(xdg::autostart_file(gtk::shell().config.app_id));
}

}  // namespace zelto::platform
