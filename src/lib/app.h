#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/http.h"
#include "platform/platform.h"

namespace zelto {

// The program: builds the HTTP client, then runs the shell until the program exits. Never
// returns.
[[noreturn]] void run();

// What the shell is run with: identity, files, the popover window, the handlers.
platform::Config app_config();

// The client that setup() moves into Shared (run() builds it first).
void hand_client_to_setup(std::shared_ptr<HttpClient> client);

// The start-up step, run once on the UI thread when the shell is ready. An error is fatal.
std::optional<std::string> setup();

// $XDG_CONFIG_HOME (else ~/.config) joined with the application id and "settings.json".
std::optional<std::filesystem::path> settings_path();

}  // namespace zelto
