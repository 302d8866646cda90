#pragma once

#include "options.h"
#include "scenario.h"

#include "gobject/handle.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zelto::devservice {

template <typename T>
using GPtr = gobject::Handle<T>;

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct Service;

// One listening port (on 127.0.0.1 and ::1): its scheme and the port it got.
struct Listener {
  Service* service;
  std::string scheme;
  unsigned port;
  GPtr<GSocketService> socket_service;
};

// The whole state of the stand-in; it lives on the main loop's thread only.
struct Service {
  Options options;
  Scenario scenario;
  std::set<std::string> sessions;
  std::vector<nlohmann::ordered_json> log;
  std::uint64_t logged = 0;    // entries ever logged
  std::uint64_t log_base = 0;  // `logged` when the log was last cleared
  unsigned connections = 0;
  std::unique_ptr<std::FILE, FileClose> log_file;
  Clock::time_point started_at;
  gint64 started_monotonic = 0;  // microseconds
  GPtr<GTlsCertificate> certificate;
  GPtr<SoupServer> server;
  std::vector<std::unique_ptr<Listener>> listeners;
  unsigned http_port = 0;
  unsigned https_port = 0;  // 0 while HTTPS is off
};

// Reads the scenario file, the certificate and the log file that `options` name, and listens on
// loopback; the service answers once the default main loop runs.
Result<std::unique_ptr<Service>> start_service(const Options& options);

}  // namespace zelto::devservice
