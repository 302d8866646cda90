/*
 * Runs the desktop program as a child process in a throwaway profile and follows it until it ends.
 * A Profile makes the folders and the variables that point at them; the Program constructor merges
 * these with the test's own environment and the Launch, forks, and learns of a failed start
 * through a pipe. From then on running() is the one place that reaps the child and stores its
 * status, and wait_exit() and the destructor work through it. Declare the Profile before the
 * Program, so that the folders outlast the child.
 */
#include "support/program.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace zelto::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tried before the clock, so it runs at least once even with a zero timeout.
  // With 120 ms it is tried at about 0, 50, 100 and 150 ms, so the wait can overrun by one pause.
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

Profile::Profile() : dir_(make_temp_dir()) {
  root = dir_.path;
  // With an empty root, home() would be the relative path "home", and the folders would land in
  // the working directory.
  if (root.empty()) return;
  for (const auto& d : {home(), config(), data(), cache()}) fs::create_directories(d);
}

fs::path Profile::settings_file() const {
  return config() / "app.zelto.ZeltoDesktop" / "settings.json";
}

fs::path Profile::autostart_file() const {
  return config() / "autostart" / "app.zelto.ZeltoDesktop.desktop";
}

void Profile::write_settings(const std::string& text) const {
  fs::create_directories(settings_file().parent_path());
  std::ofstream(settings_file(), std::ios::binary) << text;
}

std::map<std::string, std::string> Profile::environment() const {
  return {{"HOME", home().string()},
          {"XDG_CONFIG_HOME", config().string()},
          {"XDG_DATA_HOME", data().string()},
          {"XDG_CACHE_HOME", cache().string()}};
}

fs::path program_path() {
  return ZELTO_PROGRAM;
}

fs::path short_schedule_program_path() {
  return fs::path(ZELTO_PROGRAM).parent_path() / "zelto-desktop-short-schedule";
}

namespace {

// In the child, before exec: only async-signal-safe calls. Reports `what` and errno on `fd`.
[[noreturn]] void fail_child(int fd, const char* what) {
  // Taken first, since the writes below may change errno.
  const int err = errno;
  [[maybe_unused]] auto n = ::write(fd, what, std::strlen(what));
  n = ::write(fd, ": ", 2);
  const char* text = std::strerror(err);
  n = ::write(fd, text, std::strlen(text));
  ::_exit(127);
}

}  // namespace

// Tries in a short-lived child the same steps a Launch with a `ca_bundle` needs, so the test's own
// mounts stay as they are. The bundle is bound over itself, which needs no second file.
std::string private_mounts_refused() {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return "cannot make a pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    if (::unshare(CLONE_NEWNS) != 0) fail_child(report[1], "unshare(CLONE_NEWNS)");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      fail_child(report[1], "making / private");
    }
    if (::mount("/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/ca-certificates.crt", nullptr,
                MS_BIND, nullptr) != 0) {
      fail_child(report[1], "binding over the certificate bundle");
    }
    ::_exit(0);
  }
  ::close(report[1]);
  std::string why;
  if (pid < 0) {
    why = "cannot fork";
  } else {
    char text[512];
    // Blocks until the child writes or exits. A child that got through all steps writes nothing,
    // so the read gives 0 and `why` stays empty. The parent's write end must be closed by now, or
    // that end would never come.
    const ssize_t n = ::read(report[0], text, sizeof text);
    if (n > 0) why.assign(text, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(report[0]);
  return why;
}

Program::Program(const Profile& profile, Launch launch) {
  const std::string exe = (launch.executable.empty() ? program_path() : launch.executable).string();
  std::map<std::string, std::string> env;
  // Later layers win: the test's environment, the profile's folders, the closed ZELTO_URL, then
  // launch.env. An entry {"HOME", ""} there removes even the profile's HOME.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto& [k, v] : profile.environment()) env[k] = v;
  env["ZELTO_URL"] = "http://127.0.0.1:9";  // nothing listens there
  for (auto& [k, v] : launch.env) {
    if (v.empty()) {
      env.erase(k);
    } else {
      env[k] = v;
    }
  }
  // Everything the child needs, made before fork: the test may have threads by now.
  std::vector<std::string> args{exe};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not grow or change from here to
  // exec; the same holds for `entries` and `envp`.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string bundle = launch.ca_bundle.string();
  const std::string log = launch.output.string();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(report[0]);
    if (!log.empty()) {
      // Appending lets several launches share one log. If it cannot be opened, the child keeps the
      // test's own output.
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
    }
    if (!bundle.empty()) {
      if (::unshare(CLONE_NEWNS) != 0) fail_child(report[1], "unshare(CLONE_NEWNS)");
      // Private, so that the bind below stays in this namespace.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail_child(report[1], "making / private");
      }
      if (::mount(bundle.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND,
                  nullptr) != 0) {
        fail_child(report[1], "binding the certificate bundle");
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    fail_child(report[1], "exec");
  }
  ::close(report[1]);
  if (pid_ < 0) {
    ::close(report[0]);
    error_ = "cannot fork";
    return;
  }
  // The pipe closes on exec without a word; a failure before it says what went wrong.
  char text[512];
  const ssize_t n = ::read(report[0], text, sizeof text);
  ::close(report[0]);
  // Text on the pipe means exec was never reached and the child is exiting with 127, so it is
  // reaped here.
  if (n > 0) {
    error_.assign(text, static_cast<std::size_t>(n));
    wait_exit(5s);
  }
}

Program::~Program() {
  // running() also reaps a child that has already ended, so no signal goes to a process number the
  // system may have given away.
  if (pid_ <= 0 || !running()) return;
  ::kill(pid_, SIGTERM);
  if (!wait_exit(5s) && running()) {
    ::kill(pid_, SIGKILL);
    wait_exit(5s);
  }
}

bool Program::running() {
  // Once the status is stored the child is reaped, and waiting for its number again could not
  // succeed.
  if (pid_ <= 0 || status_) return false;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = st;
    return false;
  }
  return true;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
  eventually([&] { return !running(); }, timeout);
  // A child ended by a signal gives nullopt just like one still alive; running() tells the two
  // apart.
  if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

}  // namespace zelto::testing
