/*
 * Runs the service under test as a child process and talks to it over HTTP with libcurl.
 * start_devservice forks the executable, reads its stdout until a "ready" line and hands back a
 * DevService that owns the process and the pipe; stop, also reached from the destructor and from
 * move assignment, ends both. The control methods send through the fetch that takes a handle, and
 * expect_status turns the outcome into an Error. run_process is a separate path for commands that
 * run to their end, here openssl for certificates.
 */
#include "support/devservice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zelto::testing {
namespace {

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<FetchResult*>(user)->body.append(data, size * count);
  return size * count;
}

// curl calls this once per header line, and the data is not null-terminated, hence the view with
// an explicit length. The empty line that closes a head has no colon and adds nothing. Returning
// any other size would make curl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& result = *static_cast<FetchResult*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    result.headers.clear();  // a new head: an interim 100 or the one after it
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    result.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

int exit_code(int status) {
  // A signal gives 128 plus its number, so SIGTERM (15) reads as 143 and SIGKILL (9) as 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for `pid`, killing it outright if it has not ended after a generous while.
int reap(pid_t pid) {
  int status = 0;
  // 2000 polls with 10 ms between them allow about 20 seconds before SIGKILL.
  for (int i = 0; i < 2000; ++i) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_code(status);
    if (done < 0 && errno != EINTR) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_code(status);
}

// The pointers refer into the strings of args, so args must outlive the result and stay unchanged
// until exec. The closing null is how exec finds the end of the list.
std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

std::optional<std::string> session_from(const FetchResult& result) {
  constexpr std::string_view prefix = "zelto_session=";
  for (const auto& cookie : result.all("Set-Cookie")) {
    if (!cookie.starts_with(prefix)) continue;
    // For "zelto_session=abc; Path=/" the prefix is 14 long and ';' is at 17, so 3 characters,
    // "abc", are taken. With no ';' the count is huge and substr stops at the end of the string.
    const std::string value = cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

Error expect_status(const FetchResult& result, long status) {
  // Checked first because status can already hold the expected number when the transfer broke off
  // during the body.
  if (result.code != CURLE_OK) return "request failed: " + result.error;
  if (result.status != status) {
    return "status " + std::to_string(result.status) + ": " + result.body;
  }
  return std::nullopt;
}

Result<TestCertificate> make_certificate(const std::filesystem::path& dir, const std::string& stem,
                                         const std::string& host, const std::string& alt_names) {
  TestCertificate made{(dir / (stem + "cert.pem")).string(), (dir / (stem + "key.pem")).string()};
  // -x509 makes the certificate self-signed, so clients can name it as their CA file, and -nodes
  // leaves the key without a passphrase. It is valid for 30 days.
  const ProcessResult run = run_process(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-days", "30", "-subj", "/CN=" + host, "-addext", "subjectAltName=" + alt_names,
       "-keyout", made.key_file, "-out", made.cert_file});
  if (run.exit_code != 0) {
    return fail("openssl req failed (" + std::to_string(run.exit_code) + "): " + run.err);
  }
  return made;
}

}  // namespace

// --- HTTP ----------------------------------------------------------------------------------------

std::optional<std::string> FetchResult::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> FetchResult::all(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) values.push_back(v);
  }
  return values;
}

CurlHandle make_curl_handle() {
  // A function-local static is initialized once even when threads race here, so curl's global
  // setup is done before the first handle exists.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)global;
  return CurlHandle{std::unique_ptr<CURL, CurlCleanup>(curl_easy_init())};
}

FetchResult fetch(const FetchRequest& request) {
  CurlHandle handle = make_curl_handle();
  return fetch(handle, request);
}

FetchResult fetch(CurlHandle& handle, const FetchRequest& request) {
  FetchResult result;
  CURL* curl = handle.handle.get();
  if (curl == nullptr) {
    result.code = CURLE_FAILED_INIT;
    result.error = "no transfer handle";
    return result;
  }
  std::unique_ptr<curl_slist, SlistFree> list;
  for (const auto& line : request.headers) {
    // Appending returns the head of the list, the same pointer once the list is non-empty. So the
    // old pointer is released, not freed, before reset takes the new one; when the append fails,
    // list still frees what was built.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
      result.code = CURLE_OUT_OF_MEMORY;
      result.error = "out of memory";
      return result;
    }
    (void)list.release();
    list.reset(grown);
  }
  char error[CURL_ERROR_SIZE] = {};
  // Clears options left by the previous request on this handle, such as NOBODY or a custom method,
  // but keeps its open connections for reuse.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
  // NOBODY also tells curl that no body follows; with only a custom HEAD method it would wait for
  // the bytes Content-Length announces.
  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets the body hold null bytes. curl does not copy POSTFIELDS, so
    // request.body has to stay in place until curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }
  if (!request.ca_file.empty()) {
    // The file replaces the default CA bundle and the null path drops the default directory, so
    // the system's own certificates do not count.
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  result.code = curl_easy_perform(curl);
  if (result.code != CURLE_OK) result.error = error[0] ? error : curl_easy_strerror(result.code);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  // The handle outlives this frame; it must not keep pointers into it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  return result;
}

FetchResult http_get(const std::string& url, std::vector<std::string> headers,
                     const std::string& ca_file) {
  FetchRequest request;
  request.url = url;
  request.headers = std::move(headers);
  request.ca_file = ca_file;
  return fetch(request);
}

FetchResult http_send(const std::string& method, const std::string& url, std::string body,
                      std::vector<std::string> headers, const std::string& ca_file) {
  FetchRequest request;
  request.method = method;
  request.url = url;
  request.body = std::move(body);
  request.headers = std::move(headers);
  request.ca_file = ca_file;
  return fetch(request);
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  const auto encode = [](std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would give a negative index after the shift. '@' is 0x40,
    // so hex[4] and hex[0] make "%40".
    for (unsigned char c : text) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.' || c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += encode(name) + "=" + encode(value);
  }
  return out;
}

// --- the service ---------------------------------------------------------------------------------

DevService::DevService(DevService&& other) noexcept {
  *this = std::move(other);
}

DevService& DevService::operator=(DevService&& other) noexcept {
  if (this != &other) {
    // The process already held is ended first, or its pid and pipe would be lost. Taking -1 in
    // exchange leaves the source with nothing to stop, so the child has one owner.
    stop();
    pid = std::exchange(other.pid, -1);
    stdout_fd = std::exchange(other.stdout_fd, -1);
    http_url = std::move(other.http_url);
    https_url = std::move(other.https_url);
    ca_file = std::move(other.ca_file);
    account = std::move(other.account);
    password = std::move(other.password);
  }
  return *this;
}

DevService::~DevService() {
  stop();
}

int DevService::stop() {
  int code = -1;
  // kill with a pid of -1 would signal every process this user may signal. Since pid goes back to
  // -1 below, a second stop does nothing and returns -1.
  if (pid > 0) {
    kill(pid, SIGTERM);
    code = reap(pid);
    pid = -1;
  }
  // Closed only after the wait, so that a last write to stdout during shutdown does not hit a pipe
  // without a reader.
  if (stdout_fd >= 0) {
    close(stdout_fd);
    stdout_fd = -1;
  }
  return code;
}

std::string DevService::url(std::string_view path) const {
  return http_url + std::string(path);
}

std::string DevService::process_state() const {
  if (pid <= 0) return "not started";
  // Gives the first line that starts with key, or the very first line for an empty key; "?" when
  // the file cannot be read or has no such line.
  const auto first_line = [](const std::string& file, std::string_view key) -> std::string {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (key.empty() || line.starts_with(key)) return line;
    }
    return "?";
  };
  const std::string proc = "/proc/" + std::to_string(pid);
  if (!std::filesystem::exists(proc)) return "process " + std::to_string(pid) + " is gone";
  std::string text = "process " + std::to_string(pid) + ": " +
                     first_line(proc + "/status", "State:") + ", waiting in " +
                     first_line(proc + "/wchan", "") + ", " +
                     first_line(proc + "/status", "VmRSS:") + "; threads:";
  std::error_code error;
  // With the error code, a task directory that cannot be opened gives an empty list in place of an
  // exception.
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
    std::string state = first_line(task.path().string() + "/status", "State:");
    if (state.starts_with("State:")) state.erase(0, 6);
    text += " " + task.path().filename().string() + state + " in " +
            first_line(task.path().string() + "/wchan", "");
  }
  return text;
}

Error DevService::set_scenario(const nlohmann::json& scenario) const {
  const FetchResult result = http_send("PUT", url("/_control/scenario"), scenario.dump(),
                                       {"Content-Type: application/json"});
  Error error = expect_status(result, 204);
  if (error && result.code != CURLE_OK) *error += " (" + process_state() + ")";
  return error;
}

nlohmann::json DevService::requests() const {
  const FetchResult result = http_get(url("/_control/requests"));
  if (expect_status(result, 200)) return nullptr;
  // With exceptions off, malformed JSON gives a discarded value, which is not an array and so ends
  // up as null.
  auto log = nlohmann::json::parse(result.body, nullptr, false);
  return log.is_array() ? log : nlohmann::json();
}

std::size_t DevService::requests_for(std::string_view path) const {
  std::size_t n = 0;
  // Iterating null visits nothing, so an unreadable log counts as 0, the same as no match. Entries
  // have to be objects, since value throws on others.
  for (const auto& r : requests()) n += r.value("path", "") == path;
  return n;
}

Error DevService::clear_requests() const {
  FetchRequest request;
  // Built by hand because http_send would attach a body, even if an empty one.
  request.method = "DELETE";
  request.url = url("/_control/requests");
  return expect_status(fetch(request), 204);
}

Error DevService::sign_out_all() const {
  return expect_status(http_send("POST", url("/_control/sign-out-all"), ""), 204);
}

std::optional<std::string> DevService::sign_in() const {
  return sign_in(account, password);
}

std::optional<std::string> DevService::sign_in(std::string_view email, std::string_view secret,
                                               const std::string& base) const {
  const FetchResult result =
      http_send("POST", (base.empty() ? http_url : base) + "/dashboard/login",
                form_encode({{"email", std::string(email)}, {"password", std::string(secret)}}),
                {"Content-Type: application/x-www-form-urlencoded"}, ca_file);
  // Success is the 303 redirect itself: fetch does not follow it, so its Set-Cookie is still in
  // the result.
  if (result.code != CURLE_OK || result.status != 303) return std::nullopt;
  return session_from(result);
}

Result<DevService> start_devservice(const std::string& executable,
                                    const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout) {
  DevService service;
  // Each flag is matched with the argument after it, so a flag in last place is passed on but not
  // read here. A repeated flag keeps its last value.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--account") service.account = args[i + 1];
    if (args[i] == "--password") service.password = args[i + 1];
    if (args[i] == "--cert") service.ca_file = args[i + 1];
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
  std::vector<std::string> all = {executable};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = c_argv(all);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return fail("fork failed");
  }
  if (pid == 0) {
    // A test that dies must not leave its service behind. The signal follows the thread that
    // forked, so that thread has to outlive the service.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal will come. The child then has a new
    // parent, and the pid taken before the fork no longer matches.
    if (getppid() != parent) _exit(127);
    dup2(fds[1], STDOUT_FILENO);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  // With the write end open here, read would not report end of file when the service dies.
  close(fds[1]);
  // From here on service owns the child, so each failing return below also ends it through the
  // destructor.
  service.pid = pid;
  service.stdout_fd = fds[0];

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string seen;
  for (;;) {
    std::size_t end;
    // A read may end in the middle of a line or bring several; whole lines are handled and the
    // rest stays in seen for the next read.
    while ((end = seen.find('\n')) != std::string::npos) {
      const std::string line = seen.substr(0, end);
      seen.erase(0, end + 1);
      if (line == "ready") {
        if (service.http_url.empty()) return fail("ready without an http line");
        return service;
      }
      // Cuts the 5 characters of "http ". An "https " line does not match here, as its fifth
      // character is 's', not a space.
      if (line.starts_with("http ")) service.http_url = line.substr(5);
      if (line.starts_with("https ")) service.https_url = line.substr(6);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("no \"ready\" from the service in time");
    pollfd p{service.stdout_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    std::array<char, 512> buffer;
    const ssize_t n = read(service.stdout_fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file means stdout was closed. When execv failed, the child's 127 is reported here.
      const int code = service.stop();
      return fail("the service ended before it was ready (exit " + std::to_string(code) + ")");
    }
    seen.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// --- processes and files -------------------------------------------------------------------------

ProcessResult run_process(const std::vector<std::string>& args) {
  // Early returns leave exit_code at its initial -1; a command that execvp could not run gives 127
  // instead.
  ProcessResult result;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  std::vector<std::string> copy = args;
  std::vector<char*> argv = c_argv(copy);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  // Both pipes are drained together: read one after the other, a child that fills the second would
  // block while this waits for the first to end.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::array<char, 4096> buffer;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // Neither this wait nor the loop above has a time limit, unlike reap: the command must end by
  // itself.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = exit_code(status);
  return result;
}

Result<TestCertificate> make_test_certificate(const std::filesystem::path& dir) {
  return make_certificate(dir, "", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
}

Result<TestCertificate> make_wrong_host_certificate(const std::filesystem::path& dir) {
  return make_certificate(dir, "wrong-host-", "wrong.zelto.example", "DNS:wrong.zelto.example");
}

}  // namespace zelto::testing
