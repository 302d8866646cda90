#pragma once

// Starts and drives the stand-in service (tools/devservice) for tests, over loopback through
// libcurl.

#include "base/result.h"
#include "support/temp_dir.h"

#include <curl/curl.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelto::testing {

inline constexpr std::string_view kDemoAccount = "demo@zelto.example";
inline constexpr std::string_view kDemoPassword = "solar-demo";
inline constexpr std::string_view kOverviewPath = "/dashboard/api/zelto/overview";

// Empty on success, else what went wrong.
using Error = std::optional<std::string>;

// --- HTTP ----------------------------------------------------------------------------------------

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  // Lines as CURLOPT_HTTPHEADER takes them: "name: value", "name;" for an empty value, "name:" to
  // leave out one of curl's own.
  std::vector<std::string> headers;
  std::optional<std::string> body;
  std::string ca_file;  // when set, the only certificate trusted for HTTPS
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct FetchResult {
  CURLcode code = CURLE_OK;
  std::string error;  // curl's message when code is not CURLE_OK
  long status = 0;    // also set when the body broke off after the head
  std::vector<std::pair<std::string, std::string>> headers;  // of the last response head
  std::string body;

  // The first value of the named header (any case), if present.
  std::optional<std::string> header(std::string_view name) const;
  // Every value of the named header, in order.
  std::vector<std::string> all(std::string_view name) const;
};

struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One transfer handle; requests made through the same one reuse its connection when they can.
struct CurlHandle {
  std::unique_ptr<CURL, CurlCleanup> handle;
};
CurlHandle make_curl_handle();

// Redirects are not followed and no cookie engine runs: what the service sends is what comes back.
FetchResult fetch(const FetchRequest& request);
FetchResult fetch(CurlHandle& handle, const FetchRequest& request);

// GET `url`.
FetchResult http_get(const std::string& url, std::vector<std::string> headers = {},
                     const std::string& ca_file = {});
// `method` ("POST", "PUT", ...) on `url` with `body`.
FetchResult http_send(const std::string& method, const std::string& url, std::string body,
                      std::vector<std::string> headers = {}, const std::string& ca_file = {});

// "a=1&b=2" with each name and value percent-encoded as forms are.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

// --- the service ---------------------------------------------------------------------------------

// A running zelto-devservice. Ends it with SIGTERM (and waits for it) when destroyed.
struct DevService {
  pid_t pid = -1;
  int stdout_fd = -1;
  std::string http_url;   // "http://127.0.0.1:PORT"
  std::string https_url;  // "https://127.0.0.1:PORT"; empty without HTTPS
  std::string ca_file;    // the --cert it was given, trusted for its HTTPS requests
  std::string account{kDemoAccount};
  std::string password{kDemoPassword};

  DevService() = default;
  DevService(DevService&& other) noexcept;
  DevService& operator=(DevService&& other) noexcept;
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;
  ~DevService();

  // `http_url` followed by `path`.
  std::string url(std::string_view path) const;

  Error set_scenario(const nlohmann::json& scenario) const;
  // The request log (control requests left out); JSON null if it could not be read.
  nlohmann::json requests() const;
  // How many logged requests asked for `path`.
  std::size_t requests_for(std::string_view path) const;
  Error clear_requests() const;
  Error sign_out_all() const;

  // Signs in through the real form POST on `base` (`http_url` when empty) and returns the value of
  // the session cookie; nullopt when the service did not set one.
  std::optional<std::string> sign_in() const;
  std::optional<std::string> sign_in(std::string_view email, std::string_view password,
                                     const std::string& base = {}) const;

  // What the kernel says of the service's process (state, where it sleeps, its threads' states,
  // its memory), for the message of a control call that got no answer.
  std::string process_state() const;

  // SIGTERM, then waits; the exit code (128 + signal when a signal ended it), or -1 if not running.
  int stop();
};

// Starts `executable` with `args` and waits until it says "ready".
Result<DevService> start_devservice(const std::string& executable,
                                    const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// --- processes and files -------------------------------------------------------------------------

struct ProcessResult {
  int exit_code = -1;  // 128 + signal when a signal ended it; -1 when it could not start
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] found on PATH) to its end with stdin closed, collecting its output.
ProcessResult run_process(const std::vector<std::string>& argv);

struct TestCertificate {
  std::string cert_file;  // PEM; self-signed, so it also serves as the CA file
  std::string key_file;   // PEM, unencrypted
};

// A certificate for 127.0.0.1, ::1 and localhost, made with the openssl command in `dir`.
Result<TestCertificate> make_test_certificate(const std::filesystem::path& dir);

// The same, but for the host name wrong.zelto.example only, so that loopback clients refuse it.
Result<TestCertificate> make_wrong_host_certificate(const std::filesystem::path& dir);

}  // namespace zelto::testing
