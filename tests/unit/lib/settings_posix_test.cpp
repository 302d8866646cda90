// The settings file where POSIX has more to say: special files, symbolic links, modes and
// permissions, and a write cut short by the file size limit.

#include "lib/settings.h"

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_test.h"

namespace zelto {
namespace {

using namespace settings_test;

// What stands at the settings path; the bytes behind a link are always valid settings.
struct PlaceCase {
  const char* name;
  // Runs in a fresh folder before the load. It returns void because the ASSERT macros need that; a
  // failed one leaves only this callable, not the test.
  std::function<void(const fs::path& dir, const fs::path& file)> make;
  Settings expected;
};

// The result shows what happened: kStored means the bytes were read, kDefaults that the place was
// refused. This works only while the two values differ.
TEST(LoadSettings, OnlyARegularFileOfSaneSizeIsRead) {
  const std::string stored = settings_text(kStored);
  const PlaceCase cases[] = {
      {"a FIFO, which would block the reader for ever",
       [](const fs::path&, const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       kDefaults},
      {"a link to a FIFO",
       [](const fs::path& dir, const fs::path& file) {
         // Nobody opens the write end, so an ordinary blocking open for reading would hang the
         // test instead of failing it.
         ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
         fs::create_symlink(dir / "fifo", file);
       },
       kDefaults},
      {"a link to /dev/zero, which never ends",
       [](const fs::path&, const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       kDefaults},
      {"a link to /dev/null",
       [](const fs::path&, const fs::path& file) { fs::create_symlink("/dev/null", file); },
       kDefaults},
      {"a directory", [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
       kDefaults},
      {"valid settings padded past a mebibyte",
       [&](const fs::path&, const fs::path& file) {
         // Trailing blanks do no harm in the next case, so here only the size, stored.size() +
         // 1,048,577 bytes, can cause the refusal.
         write_file(file, stored + std::string((1 << 20) + 1, ' '));
       },
       kDefaults},
      {"valid settings padded to just under a mebibyte",
       [&](const fs::path&, const fs::path& file) {
         // The padding brings the file to exactly 1,048,576 bytes, a size that must still be read.
         write_file(file, stored + std::string((1 << 20) - stored.size(), ' '));
       },
       kStored},
      {"a relative link to a regular file",
       [&](const fs::path& dir, const fs::path& file) {
         // The link text is resolved from the folder that holds the link, so the working directory
         // of the test does not matter.
         write_file(dir / "real.json", stored);
         fs::create_symlink("real.json", file);
       },
       kStored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir = make_temp_dir();
    const fs::path file = dir.path / "settings.json";
    c.make(dir.path, file);
    EXPECT_EQ(load_settings(file), c.expected);
  }
}

TEST(SaveSettings, ReplacesUnknownKeysAndKeepsMode) {
  const TempDir dir = make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  write_file(path, R"({"extra": 1, "sample": true})");
  // Set explicitly because the mode of a newly created file depends on the umask.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  save_settings(path, kStored);
  // Comparing the whole text proves that the "extra" key is dropped, not merged.
  EXPECT_EQ(read_file(path), settings_text(kStored));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SaveSettings, NothingButARegularFileIsReplaced) {
  const TempDir dir = make_temp_dir();
  const fs::path fifo = dir.path / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  save_settings(fifo, kStored);  // must neither block nor replace it
  EXPECT_TRUE(fs::is_fifo(fifo));

  const fs::path device = dir.path / "other" / "settings.json";
  fs::create_directories(device.parent_path());
  fs::create_symlink("/dev/null", device);
  save_settings(device, kStored);
  // is_symlink looks at the link itself; a temporary file renamed over this path would leave a
  // regular file here.
  EXPECT_TRUE(fs::is_symlink(device));
  EXPECT_EQ(fs::read_symlink(device), "/dev/null");
}

TEST(SaveSettings, ALinkIsWrittenAtItsTargetAndStaysALink) {
  struct LinkCase {
    const char* name;
    // A leading '@' stands for the temporary folder, whose path is not known when the table is
    // built: "@/real/settings.json" becomes that path plus "/real/settings.json".
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it points to
    std::string target;                                      // where the text must land
  };
  const LinkCase cases[] = {
      {"relative link", {{"settings.json", "real/settings.json"}}, "real/settings.json"},
      {"absolute link", {{"settings.json", "@/real/settings.json"}}, "real/settings.json"},
      {"chain of two links",
       {{"settings.json", "hop.json"}, {"hop.json", "real/settings.json"}},
       "real/settings.json"},
      {"dangling link: the target is created",
       {{"settings.json", "real/new.json"}},
       "real/new.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir = make_temp_dir();
    fs::create_directories(dir.path / "real");
    // The target "real/new.json" is left out on purpose, which makes its link dangle. The "{}"
    // differs from the saved text, so a save that did nothing would show.
    if (c.target == "real/settings.json") write_file(dir.path / c.target, "{}");
    for (const auto& [name, to] : c.links) {
      fs::create_symlink(
          to.starts_with('@') ? fs::path(dir.path.string() + to.substr(1)) : fs::path(to),
          dir.path / name);
    }
    save_settings(dir.path / "settings.json", kStored);
    // Covers each hop: in the chain, neither settings.json nor hop.json may turn into a regular
    // file.
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir.path / link.first));
    EXPECT_EQ(read_file(dir.path / c.target), settings_text(kStored));
    EXPECT_EQ(load_settings(dir.path / "settings.json"), kStored);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "real"), fs::directory_iterator()), 1)
        << "no temporary file beside the target";
  }
}

// Runs `work` in a child process as the unprivileged user nobody (the tests may run as root,
// for whom no permission holds), after handing `dir` to that user; the child's exit code.
int as_nobody(const fs::path& dir, const std::function<void()>& work) {
  const passwd* nobody = ::getpwnam("nobody");
  // Only root can give files away and change user. Any other caller runs the work under its own
  // identity, for which permissions hold anyway.
  if (::geteuid() == 0) {
    if (nobody == nullptr) return -1;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return -1;
    }
    // The recursive iterator yields what is inside `dir` but not `dir` itself.
    if (::lchown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return -1;
  }
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0) {
      // Groups go first, while the process is still root; after setresuid it would no longer be
      // allowed to change them. Setting the real, effective and saved IDs leaves no way back to
      // root.
      if (::setgroups(0, nullptr) != 0 ||
          ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
          ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
        ::_exit(3);
      }
    }
    // The work may end the child with its own exit code; if it returns, the code is 0. _exit keeps
    // the child from running the parent's exit handlers or going on with the remaining tests.
    work();
    ::_exit(0);
  }
  int wstatus = 0;
  // -1 also covers a child killed by a signal and cannot be mistaken for an exit code, which is 0
  // to 255.
  if (::waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

// Renaming a new file into place needs write permission on the folder, not on the old file. The
// first row therefore checks that a read-only file is respected even where a rename would succeed,
// and the second that a save works where no temporary file can be created.
TEST(SaveSettings, PermissionsAsAnUnprivilegedUser) {
  struct PermissionCase {
    const char* name;
    fs::perms folder;
    std::optional<fs::perms> file;  // none: no file yet
    bool saved;
  };
  const auto rx = fs::perms::owner_read | fs::perms::owner_exec;
  const auto rwx = fs::perms::owner_all;
  const auto r = fs::perms::owner_read;
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  const PermissionCase cases[] = {
      {"read-only file keeps the old values", rwx, r, false},
      {"writable file in a read-only folder is written in place", rx, rw, true},
      {"read-only file in a read-only folder", rx, r, false},
      {"no file in a read-only folder: nothing is created", rx, std::nullopt, false},
      {"writable file, writable folder", rwx, rw, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir = make_temp_dir();
    const fs::path folder = dir.path / "app.id";
    const fs::path path = folder / "settings.json";
    fs::create_directory(folder);
    if (c.file) {
      write_file(path, settings_text(kDefaults));
      fs::permissions(path, *c.file);
    }
    // The folder's mode is set last, since an ordinary user could not create the file once write
    // permission is gone.
    fs::permissions(folder, c.folder);
    ASSERT_EQ(as_nobody(dir.path,
                        [&] {
                          // A gtest failure recorded in the child would be lost with it, so the
                          // verdict travels as the exit code: 0 for the expected settings, 1 for
                          // others. With no file, the load must yield kDefaults.
                          save_settings(path, kStored);
                          // What the next start reads.
                          ::_exit(load_settings(path) == (c.saved ? kStored : kDefaults) ? 0 : 1);
                        }),
              0);
    // Without write permission on the folder, an unprivileged run could not remove the file in it
    // afterwards.
    fs::permissions(folder, rwx);
    if (c.file) {
      EXPECT_EQ(read_file(path), settings_text(c.saved ? kStored : kDefaults));
      EXPECT_EQ(fs::status(path).permissions(), *c.file) << "the mode is kept";
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(names_in(folder).size(), c.file ? 1u : 0u) << "no temporary file is left";
  }
}

// A full disk mid-write: the old file must stay whole, and no partial file may remain.
TEST(SaveSettings, FailedWriteKeepsOldFile) {
  const TempDir dir = make_temp_dir();
  const fs::path path = dir.path / "settings.json";
  write_file(path, settings_text(kStored));

  // The size limit is set in a child because it applies to the whole process and would also hit
  // files written by later tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets the
    // write fail with an error that save_settings has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // A first write may still store 10 bytes before the next one fails, so a save that truncated
    // the old file in place would leave a stump.
    const rlimit limit{10, 10};  // fewer bytes than the file needs
    ::setrlimit(RLIMIT_FSIZE, &limit);
    save_settings(path, kDefaults);
    ::_exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

  EXPECT_EQ(read_file(path), settings_text(kStored));
  EXPECT_EQ(load_settings(path), kStored);
  // The one entry is settings.json itself; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zelto
