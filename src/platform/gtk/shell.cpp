// Start-up, the event loop and the hand-over between threads.

#include "platform/gtk/shell.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>
#include <utility>

#include "platform/gtk/engine.h"
#include "platform/gtk/signals.h"
#include "platform/xdg/instance.h"

namespace zelto::platform {
namespace gtk {
namespace {

// The thread that runs the event loop; unset before run() and after the loop ended.
std::atomic<std::thread::id> ui_thread;

// Where the running copy takes the hand-over of a second start made without the session bus.
int instance_listener = -1;

// How long a second start waits for the running copy to take its hand-over.
constexpr std::chrono::seconds kHandOverPatience{10};

Result<void> build_context(Shell& s) {
  const CString data_dir{g_build_filename(g_get_user_data_dir(), s.config.app_id.c_str(), nullptr)};
  const CString cache_dir{
      g_build_filename(g_get_user_cache_dir(), s.config.app_id.c_str(), nullptr)};
  if (g_mkdir_with_parents(data_dir.get(), 0700) != 0) {
    return fail(std::string("cannot create the data directory ") + data_dir.get());
  }
  const Ref<WebKitWebsiteDataManager> data{webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr)};
  s.context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  configure_engine(s.context.get());

  s.cookies = webkit_website_data_manager_get_cookie_manager(data.get());
  const CString cookie_file{g_build_filename(data_dir.get(), "cookies.sqlite", nullptr)};
  webkit_cookie_manager_set_persistent_storage(s.cookies, cookie_file.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_scheme(s);
  use_web_extension(s);
  return {};
}

Result<void> build_shell(Shell& s) {
  if (const Result<void> built = build_context(s); !built) return built;
  for (const WindowSpec& spec : s.config.windows) {
    if (!create_window_now(spec)) {
      return fail("the window \"" + spec.label + "\" cannot be created");
    }
  }
  return {};
}

void on_activate(GApplication* app, gpointer) {
  Shell& s = shell();
  if (s.started) {
    if (s.config.second_start) guarded(s.config.second_start);
    return;
  }
  s.started = true;
  Result<void> started = build_shell(s);
  if (started && s.config.setup) {
    started =
        guarded([&] { return s.config.setup(); }, Result<void>(fail("the start-up step failed")));
  }
  if (!started) {
    s.error = std::move(started).error().message;
    g_application_quit(app);
    return;
  }
  // Only now: a hand-over opens windows, which needs what setup built.
  xdg::serve_second_starts(instance_listener, [] {
    if (shell().config.second_start) guarded(shell().config.second_start);
  });
}

gboolean run_posted(gpointer data) {
  guarded([data] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// The scheme goes into page scripts as it stands: letters, digits, "+", "-" and ".".
bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !g_ascii_islower(scheme[0])) return false;
  for (char c : scheme) {
    if (!g_ascii_islower(c) && !g_ascii_isdigit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

Shell& shell() {
  // Never destroyed: the poller may still call in while the process ends.
  static Shell* const instance = new Shell;
  return *instance;
}

bool loop_running() {
  return ui_thread.load() != std::thread::id();
}

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Wakes the blocking iteration at the deadline at the latest.
    struct SourceEnd {
      void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
      }
    };
    const std::unique_ptr<GSource, SourceEnd> wake{
        g_timeout_source_new(static_cast<guint>(left.count() + 1))};
    g_source_set_callback(
        wake.get(), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake.get(), nullptr);
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

}  // namespace gtk

RunResult run(const Config& config) {
  using namespace gtk;
  // X11 first: only there can the popover be placed beside the tray, also under XWayland.
  gdk_set_allowed_backends("x11,*");
  if (!g_application_id_is_valid(config.app_id.c_str())) {
    return {1, "\"" + config.app_id + "\" is not a valid application id"};
  }
  if (!valid_scheme(config.scheme)) {
    return {1, "\"" + config.scheme + "\" is not a scheme for the built-in pages"};
  }
  // The per-user lock decides before anything needs a display or the session bus: a second copy
  // hands over and ends here, also when neither is there.
  const Result<xdg::Claim> claim = xdg::claim_instance(
      xdg::instance_folder(config.app_id), std::chrono::milliseconds(kHandOverPatience));
  if (!claim) return {1, claim.error().message};
  if (!claim->first) return {0, std::nullopt};
  instance_listener = claim->listener;
  prepare_engine_environment();
  // The program passes no command line, so GTK would find no program name for WM_CLASS.
  if (g_get_prgname() == nullptr) g_set_prgname(config.app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return {1, "cannot open the display"};
  set_default_icon();

  Shell& s = shell();
  s.config = config;
  for (const PageFile& file : s.config.files) s.files.emplace(file.path, &file);

  // A plain GApplication, not a GtkApplication: that one's start-up asks the desktop portal for
  // its Inhibit interface with a blocking call, which a portal that never answers holds up for
  // the bus's 25 s time-out. The program inhibits nothing and tracks its windows itself.
  const Ref<GApplication> app{
      g_application_new(config.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS)};
  GApplication* const application = app.get();
  gobject::connect(application, signals::app_activate, on_activate, nullptr);

  // The session bus guards too, for a copy that shares the bus but not the runtime folder: it
  // finds itself remote, hands the start over to the running one and ends.
  gobject::Handle<GError> error;
  if (!g_application_register(application, nullptr, error.out())) {
    return {1, std::string("cannot register the application: ") + error->message};
  }
  if (g_application_get_is_remote(application)) {
    // Running a remote application sends the activation and unregisters cleanly, which a
    // bare activate would leave undone (GLib warns of it when the application is destroyed).
    GDBusConnection* const connection = g_application_get_dbus_connection(application);
    const Ref<GDBusConnection> bus{connection ? G_DBUS_CONNECTION(g_object_ref(connection))
                                              : nullptr};
    const int status = g_application_run(application, 0, nullptr);
    if (bus) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    return {status, std::nullopt};
  }

  s.app = app.get();
  ui_thread = std::this_thread::get_id();
  // No window close ends the program; only exit() does.
  g_application_hold(application);
  const int status = g_application_run(application, 0, nullptr);
  ui_thread = std::thread::id();
  s.app = nullptr;
  if (s.error) return {1, s.error};
  return {status, std::nullopt};
}

void exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Without destructors: the poller thread may still be using what they would destroy.
  ::_exit(code);
}

bool on_ui_thread() {
  return gtk::ui_thread.load() == std::this_thread::get_id();
}

void post(std::function<void()> work) {
  // An idle source, not g_main_context_invoke: work posted on the UI thread runs later too.
  g_idle_add_full(G_PRIORITY_DEFAULT, gtk::run_posted, new std::function<void()>(std::move(work)),
                  gtk::delete_posted);
}

void call(const std::function<void()>& work) {
  if (on_ui_thread()) {
    work();
    return;
  }
  // Without a running loop nothing would ever answer; there are no windows then either.
  if (!gtk::loop_running()) return;
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  post([&] {
    gtk::guarded(work);
    done.set_value();
  });
  finished.wait();
}

}  // namespace zelto::platform
