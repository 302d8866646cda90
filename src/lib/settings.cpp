#include "lib/settings.h"

#include "lib/settings_file.h"
#include "lib/utf8.h"

#include <array>
#include <chrono>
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

}  // namespace

namespace settings_file {

bool is_temporary_of(NativeView name, NativeView file_name) {
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  for (const char c : kTempMark) {
    if (name.empty() || name.front() != static_cast<std::filesystem::path::value_type>(c)) {
      return false;
    }
    name.remove_prefix(1);
  }
  // The random part of today's names, or the pid and counter of earlier versions.
  if (name.empty() || name.size() > 32) return false;
  for (const auto c : name) {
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
  // Names are compared in the system's own form: no conversion can fail on a stranger's file.
  const std::filesystem::path file_name = target.filename();
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!is_temporary_of(it->path().filename().native(), file_name.native())) continue;
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto written = std::filesystem::last_write_time(it->path(), entry_ec);
    if (entry_ec || now - written < kStaleAfter) continue;
    std::filesystem::remove(it->path(), entry_ec);
  }
}

}  // namespace settings_file

Settings load_settings(const std::filesystem::path& path) {
  const auto read = settings_file::read(path);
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
  settings_file::write(path, settings_text(settings));
}

}  // namespace zelto
