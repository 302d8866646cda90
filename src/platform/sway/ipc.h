#pragma once

// A small client of sway's IPC: JSON messages over the unix socket that SWAYSOCK names, one
// connection per request.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::sway {

enum class Message : std::uint32_t { command = 0, workspaces = 1, outputs = 3, version = 7 };

// The socket of the session's sway, from SWAYSOCK; nullopt outside a sway session.
std::optional<std::string> socket_path();

// Sends one message to the sway listening on `socket` and returns its reply's payload; nullopt
// when nothing listens there, or no whole reply of the same type comes within `timeout`.
std::optional<std::string> request(
    const std::string& socket, Message type, std::string_view payload = {},
    std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

}  // namespace zelto::sway
