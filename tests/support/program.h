#pragma once

// The program as a child process of the test: a profile of its own (HOME and the XDG folders in a
// temporary folder), its command line and environment, its exit. The child runs in the test's
// X session and on its session bus (tests/xsession). Also the one polling wait of the tests that
// watch other processes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/devservice.h"

namespace zelto::testing {

// Long enough for a slow machine, short enough that a hung test ends.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// Polls `done` every 50 ms until it holds; false after `timeout`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);

// Fresh HOME and XDG folders for one run, removed afterwards.
struct Profile {
  Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  std::filesystem::path root;  // empty when the folder could not be made
  std::filesystem::path home() const { return root / "home"; }
  std::filesystem::path config() const { return root / "config"; }
  std::filesystem::path data() const { return root / "data"; }
  std::filesystem::path cache() const { return root / "cache"; }
  std::filesystem::path settings_file() const;
  std::filesystem::path autostart_file() const;
  void write_settings(const std::string& text) const;
  // HOME and the XDG folders, as the program and the tools run for it get them.
  std::map<std::string, std::string> environment() const;

 private:
  TempDir dir_;
};

// The build's zelto-desktop.
std::filesystem::path program_path();
// The same program with a poll schedule from ZELTO_TEST_SCHEDULE, for the tests of what it does
// with what the polls bring; see short_schedule_program.cpp.
std::filesystem::path short_schedule_program_path();

struct Launch {
  std::filesystem::path executable = {};  // program_path() when empty
  std::vector<std::string> args = {};
  // On top of the profile's and the test's; an empty value unsets the variable. ZELTO_URL is a
  // closed loopback port unless given.
  std::map<std::string, std::string> env = {};
  // When set, the program sees this file in place of the system's certificate bundle, in a mount
  // namespace of its own, so that its TLS clients trust what it holds.
  std::filesystem::path ca_bundle = {};
  // Where its standard output and error go; the test's own when empty.
  std::filesystem::path output = {};
};

// Why the `ca_bundle` of a Launch cannot work on this machine (no mount namespaces for the test);
// empty when it can.
std::string private_mounts_refused();

class Program {
 public:
  Program(const Profile& profile, Launch launch = {});
  ~Program();  // SIGTERM, then SIGKILL
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Why the program could not be started; empty when it runs (or ran).
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  bool running();
  // The exit code once it ended within `timeout`; nullopt while it runs or when a signal ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kPatience);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string error_;
};

}  // namespace zelto::testing
