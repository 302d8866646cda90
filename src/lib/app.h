#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/http.h"
#include "lib/poller.h"
#include "platform/platform.h"

namespace zelto {

// The program: builds the HTTP client, then runs the shell until the program exits. Never
// returns. `args` are the command line's arguments after the program's name; `schedule` is
// handed on to setup().
[[noreturn]] void run(const std::vector<std::string>& args, const PollSchedule& schedule);

// Whether the start-at-login entry started the program ("--hidden"): such a start never opens a
// window of its own accord when no panel shows the icon.
bool started_hidden(const std::vector<std::string>& args);

// What the shell is run with: identity, files, the popover window, the handlers.
platform::Config app_config();

// The client that setup() moves into Shared (run() builds it first).
void hand_client_to_setup(std::shared_ptr<HttpClient> client);

// The start-up step, run once on the UI thread when the shell is ready. An error is fatal.
// `hidden`: a start at login, see started_hidden. `schedule` goes to the poller.
Result<void> setup(bool hidden = false, const PollSchedule& schedule = {});

// The per-user configuration folder joined with the application id and "settings.json": on Linux
// $XDG_CONFIG_HOME (else ~/.config), on Windows the roaming application-data folder. None when
// that folder cannot be determined.
std::optional<std::filesystem::path> settings_path();

}  // namespace zelto
