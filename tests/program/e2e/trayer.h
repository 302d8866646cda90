#pragma once

// A panel along the bottom edge holding an XEmbed tray (trayer), as long as the object lives.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zelto::e2e {

class Trayer {
 public:
  Trayer() {
    const char* argv[] = {"trayer", "--edge",        "bottom",  "--align",
                          "right",  "--widthtype",   "request", "--height",
                          "32",     "--SetDockType", "true",    "--SetPartialStrut",
                          "true",   "--transparent", "false",   nullptr};
    if (posix_spawnp(&pid_, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
  }
  ~Trayer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Trayer(const Trayer&) = delete;
  Trayer& operator=(const Trayer&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace zelto::e2e
