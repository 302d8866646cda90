#include "lib/settings.h"

#include "lib/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelto {
namespace {

// Streams the document without building it, so duplicate keys and the type of each known key
// can be judged, and unknown members of any depth skipped without keeping them.
class SettingsReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<Settings> result() const {
    if (failed_) return std::nullopt;
    return settings_;
  }

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t&) override { return scalar(std::nullopt); }
  bool binary(binary_t&) override { return scalar(std::nullopt); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      root_ = Root::object;
    } else if (!container_allowed()) {
      return fail();
    }
    ++depth_;
    return true;
  }
  bool end_object() override { return end_container(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      root_ = Root::array;
    } else if (!container_allowed()) {
      return fail();
    }
    ++depth_;
    return true;
  }
  bool end_array() override { return end_container(); }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    pending_ = field_index(name);
    if (pending_ >= 0) {
      if (seen_[static_cast<std::size_t>(pending_)]) return fail();
      seen_[static_cast<std::size_t>(pending_)] = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

 private:
  enum class Root { none, object, array };

  static int field_index(std::string_view name) {
    if (name == "askedLoginItem") return 0;
    if (name == "notifyPower") return 1;
    if (name == "sample") return 2;
    return -1;
  }

  bool* field(int index) {
    switch (index) {
      case 0:
        return &settings_.asked_login_item;
      case 1:
        return &settings_.notify_power;
      default:
        return &settings_.sample;
    }
  }

  // A nested container may only stand where an unknown key's value goes.
  bool container_allowed() {
    if (depth_ > 1) return true;
    if (root_ == Root::object && pending_ < 0) return true;
    return false;
  }

  bool end_container() {
    --depth_;
    if (depth_ == 1 && root_ == Root::object) pending_ = -1;
    return true;
  }

  bool scalar(std::optional<bool> value) {
    if (depth_ == 0) return fail();  // a bare string, number, null or boolean
    if (depth_ > 1) return true;
    if (root_ == Root::object) {
      if (pending_ < 0) return true;
      if (!value) return fail();
      *field(pending_) = *value;
      pending_ = -1;
      return true;
    }
    if (!value || position_ >= 3) return fail();
    *field(position_++) = *value;
    return true;
  }

  bool fail() {
    failed_ = true;
    return false;
  }

  Settings settings_;
  Root root_ = Root::none;
  std::size_t depth_ = 0;
  int pending_ = -1;
  int position_ = 0;
  std::array<bool, 3> seen_{};
  bool failed_ = false;
};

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

// The file holds three booleans in under a hundred bytes; anything this large is not ours.
constexpr off_t kMaxSettingsBytes = 1 << 20;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Only a regular file of sane size is read: a FIFO would block the start for ever and a device
// such as /dev/zero would never end.
std::optional<std::string> read_all(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Without blocking, and checked again on the open file, in case it was swapped meanwhile.
  const Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd < 0) return std::nullopt;
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsBytes) {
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
    if (static_cast<off_t>(bytes.size()) > kMaxSettingsBytes) return std::nullopt;  // it grew
  }
}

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

constexpr std::string_view kTempMark = ".tmp-";

// A temporary file of a save: "<file name>.tmp-" and then letters, digits or dashes (the random
// part of today's names, or the pid and counter of earlier versions).
bool is_temporary_of(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(kTempMark)) return false;
  name.remove_prefix(kTempMark.size());
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A save takes milliseconds; a temporary file this old was left by one that crashed, while a
// younger one may belong to a save under way in another process.
constexpr auto kStaleAfter = std::chrono::minutes(10);

void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::string file_name = target.filename().string();
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_temporary_of(name, file_name)) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto written = std::filesystem::last_write_time(it->path(), entry_ec);
    if (entry_ec || now - written < kStaleAfter) continue;
    std::filesystem::remove(it->path(), entry_ec);
  }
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

Settings load_settings(const std::filesystem::path& path) {
  const auto read = read_all(path);
  if (!read) return {};
  const std::string& bytes = *read;
  if (!valid_utf8(bytes)) return {};
  // The JSON reader would skip a byte-order mark silently; the file format has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) return {};
  // The JSON reader stops at a NUL as if the text ended there; JSON text never holds one.
  if (bytes.find('\0') != std::string::npos) return {};

  SettingsReader reader;
  const bool ok = nlohmann::json::sax_parse(bytes, &reader, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return {};
  return reader.result().value_or(Settings{});
}

std::string settings_text(const Settings& s) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string text = "{\n  \"askedLoginItem\": ";
  text += flag(s.asked_login_item);
  text += ",\n  \"notifyPower\": ";
  text += flag(s.notify_power);
  text += ",\n  \"sample\": ";
  text += flag(s.sample);
  text += "\n}";
  return text;
}

void save_settings(const std::filesystem::path& path, const Settings& settings) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);

  const std::filesystem::path target = final_target(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // Only a regular file is replaced; a folder, a device or a FIFO in its place is left alone.
  if (exists && !S_ISREG(old.st_mode)) return;
  // A file we may not write keeps its content: the old values come back after a restart.
  if (exists && ::access(target.c_str(), W_OK) != 0) return;

  remove_stale_temporaries(target);
  const std::string text = settings_text(settings);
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

}  // namespace zelto
