// The settings reader on arbitrary file contents: it never crashes, and what it read survives a
// save and a second load unchanged, in exactly the text the writer promises.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "lib/settings.h"

namespace {

namespace fs = std::filesystem;

// One folder for the whole run, in memory where the system has a tmpfs for it.
const fs::path& folder() {
  static const fs::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (fs::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                        : std::string(base ? base : "/tmp")) +
                          "/zelto-settings-fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path made = pattern;
    std::atexit([] { fs::remove_all(folder()); });
    return made;
  }();
  return dir;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) std::abort();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void fail(const char* what, const zelto::Settings& first) {
  std::fprintf(stderr, "%s (first load: askedLoginItem %d, notifyPower %d, sample %d)\n", what,
               first.asked_login_item, first.notify_power, first.sample);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path input = folder() / "input.json";
  const fs::path saved = folder() / "settings.json";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  write_file(input, bytes);

  const zelto::Settings first = zelto::load_settings(input);
  if (read_file(input) != bytes) fail("loading wrote to the file", first);

  zelto::save_settings(saved, first);
  if (read_file(saved) != zelto::settings_text(first)) fail("the saved text differs", first);
  if (zelto::load_settings(saved) != first) fail("the saved file loads to other values", first);
  return 0;
}
