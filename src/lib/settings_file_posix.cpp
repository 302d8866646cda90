#include "lib/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zelto::settings_file {
namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr auto kMaxFileBytes = static_cast<off_t>(kMaxBytes);

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Where a save lands: a symbolic link is followed to its final target, so the link stays.
std::filesystem::path final_target(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// The permission bits a newly created file gets from the process's umask, read without
// changing it (umask() would race with other threads creating files).
mode_t new_file_mode() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(status);
  }
  return 0666 & ~mask;
}

// Writes into the existing file itself, for a file that may be written in a folder that may not.
void write_in_place(const std::filesystem::path& target, std::string_view text) {
  const Fd file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd < 0) return;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (write_all(file.fd, text)) ::fsync(file.fd);
}

void sync_directory(const std::filesystem::path& dir) {
  const Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

// Only a regular file of sane size is read: a FIFO would block the start for ever and a device
// such as /dev/zero would never end.
std::optional<std::string> read(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Without blocking, and checked again on the open file, in case it was swapped meanwhile.
  const Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd < 0) return std::nullopt;
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    return std::nullopt;
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxBytes) return std::nullopt;  // it grew
  }
}

void write(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path target = final_target(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // Only a regular file is replaced; a folder, a device or a FIFO in its place is left alone.
  if (exists && !S_ISREG(old.st_mode)) return;
  // A file we may not write keeps its content: the old values come back after a restart.
  if (exists && ::access(target.c_str(), W_OK) != 0) return;

  remove_stale_temporaries(target);
  // A fresh unique name each time: a crash's leftover, or the same pid in every start of a
  // PID namespace, can never make the save fail.
  std::string temp = target.string() + std::string(kTempMark) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (exists && (errno == EACCES || errno == EPERM)) write_in_place(target, text);
    return;
  }
  bool ok = write_all(fd, text);
  // The mode as before (or as a plain create would give it); a file system without modes
  // refuses this, which must not cost the save.
  if (ok) (void)::fchmod(fd, exists ? (old.st_mode & 07777) : new_file_mode());
  // Flushed before the rename, so a crash leaves either the old file or the whole new one.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
    sync_directory(target.parent_path());
    return;
  }
  const int rename_error = errno;
  ::unlink(temp.c_str());
  // A folder that lets us create but not replace (a sticky one that is not ours).
  if (ok && exists && (rename_error == EACCES || rename_error == EPERM)) {
    write_in_place(target, text);
  }
}

}  // namespace zelto::settings_file
