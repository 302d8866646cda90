/*
 * Checks that only one copy of a program holds an application's folder, using real processes: a
 * forked child claims the folder and the test process then claims it again. A pipe byte from the
 * child orders the two, so the second claim never races the first. The fixture keeps the child's
 * pid and kills it at the end, because its main loop does not stop by itself. A last test, without
 * the fixture, checks how the folder's path follows from XDG_RUNTIME_DIR.
 */
#include "platform/xdg/instance.h"
#include "support/devservice.h"

#include <glib.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace zelto::xdg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is only named here, not created, so a claim on it has to make it.
    root_ = temp_.path;
    folder_ = root_ / "app.zelto.Test";
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // A running copy in a child process: it claims the folder and, when `serves`, answers
  // hand-overs on its main loop, writing one byte to `calls` for each. Returns once it holds the
  // lock.
  pid_t start_first(bool serves, int calls = -1) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    // The child leaves through _exit on each path: returning would run the rest of the test a
    // second time in the copied process.
    if (pid == 0) {
      ::close(ready[0]);
      const Result<Claim> claim = claim_instance(folder_, 1s);
      if (!claim || !claim->first || claim->listener < 0) ::_exit(2);
      if (serves) {
        serve_second_starts(claim->listener, [calls] {
          if (::write(calls, "x", 1) != 1) ::_exit(3);
        });
      }
      // Sent after the claim and any serving are set up. When `serves` is false the loop still
      // runs, but nothing watches the listener, so the lock's holder stays silent.
      if (::write(ready[1], "r", 1) != 1) ::_exit(4);
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(loop);
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // With the parent's write end closed, a child that exits early makes this read return 0
    // instead of blocking.
    EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the first copy did not claim the folder";
    ::close(ready[0]);
    children_.push_back(pid);
    return pid;
  }

  const zelto::testing::TempDir temp_ = zelto::testing::make_temp_dir();
  fs::path root_;
  fs::path folder_;
  std::vector<pid_t> children_;
};

TEST_F(InstanceTest, ASecondStartHandsOverToTheRunningCopy) {
  int calls[2];
  ASSERT_EQ(::pipe(calls), 0);
  start_first(true, calls[1]);
  // The second round shows that the running copy keeps answering after its first hand-over.
  for (int n = 0; n < 2; ++n) {
    const Result<Claim> second = claim_instance(folder_, 5s);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_FALSE(second->first);
    char c = 0;
    EXPECT_EQ(::read(calls[0], &c, 1), 1) << "the running copy was told";
  }
  EXPECT_EQ(fs::status(folder_).permissions(), fs::perms::owner_all);
  ::close(calls[0]);
  ::close(calls[1]);
}

TEST_F(InstanceTest, ACopyThatDoesNotAnswerIsAnErrorNotASecondCopy) {
  start_first(false);
  const Result<Claim> second = claim_instance(folder_, 300ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "the running copy does not answer");
}

TEST_F(InstanceTest, AnEndedCopyLeavesNothingThatStopsTheNext) {
  const pid_t first = start_first(false);
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  // The child is already reaped; left in the list, its pid could by then belong to another process
  // that TearDown would kill.
  children_.clear();
  ASSERT_TRUE(fs::exists(folder_ / "instance.socket")) << "a dead copy's socket file stays";
  const Result<Claim> next = claim_instance(folder_, 1s);
  EXPECT_TRUE(next->first);
  EXPECT_GE(next->listener, 0);
  ::close(next->listener);
}

// A folder that another user could enter, or that is not ours, guards nothing: the start goes
// on without the lock rather than trusting it.
TEST_F(InstanceTest, AFolderOthersCanReachIsNotTrusted) {
  fs::create_directory(folder_);
  fs::permissions(folder_, fs::perms::all);
  const Result<Claim> open_folder = claim_instance(folder_, 1s);
  EXPECT_TRUE(open_folder->first);
  EXPECT_EQ(open_folder->listener, -1);
  EXPECT_FALSE(fs::exists(folder_ / "instance.lock"));

  // Removes only an empty folder, which holds because the refused claim left no lock file.
  fs::remove(folder_);
  fs::create_symlink(root_, folder_);
  const Result<Claim> link = claim_instance(folder_, 1s);
  EXPECT_TRUE(link->first);
  EXPECT_EQ(link->listener, -1);

  if (::geteuid() == 0) {  // only root can hand a folder to another user
    fs::remove(folder_);
    fs::create_directory(folder_);
    // Owner-only permissions leave the foreign owner as the one reason to refuse.
    fs::permissions(folder_, fs::perms::owner_all);
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    ASSERT_EQ(::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const Result<Claim> foreign = claim_instance(folder_, 1s);
    EXPECT_TRUE(foreign->first);
    EXPECT_EQ(foreign->listener, -1);
    EXPECT_FALSE(fs::exists(folder_ / "instance.lock"));
  }
}

TEST(InstanceFolder, RuntimeFolderOrAPerUserFolderInTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards `saved` only tells
  // whether the variable was set.
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(instance_folder("app.zelto.Test"), "/run/user/1000/app.zelto.Test");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance_folder("app.zelto.Test"),
            "/tmp/app.zelto.Test-" + std::to_string(::geteuid()));
  ::setenv("XDG_RUNTIME_DIR", "relative/path", 1);
  // A relative value counts as unset: for user 1000 both give /tmp/app.zelto.Test-1000.
  EXPECT_EQ(instance_folder("app.zelto.Test"),
            "/tmp/app.zelto.Test-" + std::to_string(::geteuid()));
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace zelto::xdg
