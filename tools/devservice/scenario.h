#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace zelto::devservice {

// How the overview endpoint answers. Every member of the JSON form is optional.
struct Scenario {
  bool demo = false;                       // the document is the drifting demo home
  std::optional<nlohmann::json> document;  // absent: the default live home
  int status = 200;
  std::uint32_t delay_ms = 0;
  std::optional<std::string> body;  // raw bytes sent instead of the document
  std::string trailing;             // appended after the document or body
  double huge_mb = 0;               // pad the document to this many MiB
  bool cut_short = false;           // declare more bytes than are sent, then close
  bool close = false;               // close the connection without an answer
  // Close without an answer a request that is not the first on its connection, as a server does
  // that drops a kept-alive connection just as the client reuses it.
  bool close_reused = false;
  bool chunked = false;                      // no Content-Length: the body goes out in chunks
  std::uint32_t trickle_ms = 0;              // spread the body's bytes over this long
  std::optional<std::uint64_t> reset_after;  // reset the connection after this many body bytes
  bool require_session = true;
};

// The scenario, or what is wrong with the JSON.
Result<Scenario> parse_scenario(const nlohmann::json& value);

using Clock = std::chrono::system_clock;

// "2024-05-01T10:00:00Z"
std::string iso_utc(Clock::time_point t);

// A live home with its grid on and the battery charging, stamped relative to `start`.
nlohmann::json default_document(Clock::time_point start);

// The demo home `elapsed` seconds after `start`: the grid is on for `period` seconds, then off for
// as long, and so on; the battery charges while it is on and discharges while it is off.
nlohmann::json demo_document(Clock::time_point start, double elapsed, double period);

// True when the answer is written by hand on the connection rather than by libsoup.
bool written_by_hand(const Scenario& scenario);

// The bytes of the answer for `document` (the body, if the scenario has one, replaces it).
std::string overview_payload(const Scenario& scenario, const nlohmann::json& document);

// Compact JSON that never fails on text that is not UTF-8.
std::string dump(const nlohmann::json& value);

}  // namespace zelto::devservice
