#include "lib/settings.h"

#include "lib/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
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
      if (seen_[pending_]) return fail();
      seen_[pending_] = true;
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

std::optional<std::string> read_all(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return bytes;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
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

  // A file we may not write keeps its content: the old values come back after a restart.
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists) {
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return;
    ::close(probe);
  }

  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  bool ok = write_all(fd, settings_text(settings));
  if (ok && exists) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  // Flushed before the rename, so a crash leaves either the old file or the whole new one.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace zelto
