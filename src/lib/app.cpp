/*
 * Starts the program and ties its parts to the platform layer. run() stores the hidden flag, the
 * schedule and the HTTP client in file-level variables, then enters platform::run with
 * app_config(). The platform's setup callback takes no arguments, so setup() gets those values
 * from the variables, fills Shared and registers it before the tray, the popover handlers and the
 * poller thread start. Page calls go to handle_call, and a second start opens the dashboard.
 */
#include "lib/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>

#include "lib/commands.h"
#include "lib/dashboard.h"
#include "lib/http.h"
#include "lib/manifest.h"
#include "lib/pages.h"
#include "lib/poller.h"
#include "lib/popover.h"
#include "lib/shared.h"
#include "lib/tray.h"

namespace zelto {
namespace {

// Handed from run() to setup(), which moves it into Shared.
std::shared_ptr<HttpClient> pending_client;
bool hidden_start = false;
PollSchedule run_schedule;

[[noreturn]] void fatal(const char* message, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", message, error.c_str());
  platform::exit(1);
}

}  // namespace

void hand_client_to_setup(std::shared_ptr<HttpClient> client) {
  pending_client = std::move(client);
}

bool started_hidden(const std::vector<std::string>& args) {
  // Only a whole argument matches: "--hidden=1" does not count.
  return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

Result<void> setup(bool hidden, const PollSchedule& schedule) {
  const auto path = settings_path();
  if (!path) return fail("the configuration directory cannot be determined");
  auto s = std::make_unique<Shared>();
  s->settings_path = *path;
  // The move leaves pending_client null, so each run of setup() needs a client handed over first.
  s->client = std::move(pending_client);
  s->status.set(placeholder_status(State::loading, "Zelto"));
  s->settings.set(load_settings(*path));
  register_shared(std::move(s));
  // A tray failure returns here, before the detached poller thread exists.
  if (const Result<void> tray = create_tray_icon(); !tray) return tray;

  if (platform::window_exists(kPopoverLabel)) {
    platform::on_focus_lost(kPopoverLabel, popover_focus_lost);
    platform::on_close(kPopoverLabel, popover_close_requested);
  }
  // Never joined: the poller lives as long as the program.
  std::thread(poll_loop, schedule).detach();
  if (!hidden) watch_for_missing_tray();
  return {};
}

platform::Config app_config() {
  platform::Config config;
  config.app_id = kAppId;
  config.app_name = kProductName;
  // Must stay the same text that started_hidden() looks for.
  config.autostart_args = {"--hidden"};
  config.scheme = kPageScheme;
  config.content_security_policy = content_security_policy();
  config.files = page_files();
  config.windows = declared_windows();
  config.page_origins = dashboard_origins();
  config.second_start = [] { open_dashboard("/dashboard"); };
  config.command = handle_call;
  // Reads both variables when called, not when the config is built, so run() must set them before
  // platform::run.
  config.setup = [] { return setup(hidden_start, run_schedule); };
  return config;
}

void run(const std::vector<std::string>& args, const PollSchedule& schedule) {
  hidden_start = started_hidden(args);
  run_schedule = schedule;
  read_dashboard_release_delay(std::getenv("ZELTO_DASHBOARD_RELEASE_SECONDS"));
  Result<std::shared_ptr<HttpClient>> client = build_http_client(schedule.request_limit);
  if (!client) fatal("HTTP client builds", client.error().message);
  hand_client_to_setup(std::move(client).value());

  const platform::RunResult result = platform::run(app_config());
  if (result.error) fatal("Zelto failed to start", *result.error);
  platform::exit(result.exit_code);
}

}  // namespace zelto
