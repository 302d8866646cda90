#include "platform/xdg/autostart.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelto::xdg {
namespace {

namespace fs = std::filesystem;

// Reads Exec back as a desktop environment does: the key file's unescaping, then the quoting
// rules of the Exec key, then %% as a literal percent.
std::vector<std::string> exec_argv(const fs::path& file) {
  GKeyFile* keys = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr));
  char* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(keys);
  if (exec == nullptr) return {};
  std::string line;
  for (const char* p = exec; *p; ++p) {
    line += *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  g_free(exec);
  int argc = 0;
  char** argv = nullptr;
  EXPECT_TRUE(g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) << line;
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zelto-autostart-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    file_ = dir_ / "autostart" / "app.zelto.Test.desktop";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  fs::path file_;
};

TEST_F(AutostartTest, ExecRoundTripsEveryPath) {
  const std::string paths[] = {
      "/usr/bin/zelto-desktop",
      "/home/ann/My Apps/zelto-desktop",
      "/opt/it's \"quoted\"/zelto",
      "/opt/back\\slash/$HOME/`cmd`/zelto",
      "/opt/100% sure/zelto",
      "/opt/tab\there/zelto",
      "/opt/new\nline/zelto",
      " /leading space",
      "/opt/a=b;c&d|e<f>g~h*i?j#k(l)m/zelto",
      "/opt/ünïcödé/zelto",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(write_autostart(file_, {path, "--hidden"}, "Zelto"));
    EXPECT_EQ(exec_argv(file_), (std::vector<std::string>{path, "--hidden"}));
    EXPECT_EQ(autostart_present(file_), true);
  }
}

TEST_F(AutostartTest, RegisterQueryRemove) {
  EXPECT_EQ(autostart_present(file_), false);
  EXPECT_FALSE(remove_autostart(file_)) << "removing a missing entry is no error";
  ASSERT_FALSE(write_autostart(file_, {"/usr/bin/zelto-desktop", "--hidden"}, "Zelto"));
  EXPECT_EQ(autostart_present(file_), true);
  EXPECT_FALSE(remove_autostart(file_));
  EXPECT_EQ(autostart_present(file_), false);
}

TEST_F(AutostartTest, HiddenEntryCountsAsNotRegistered) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "[Desktop Entry]\nType=Application\nExec=zelto\nHidden=true\n";
  EXPECT_EQ(autostart_present(file_), false);
  std::ofstream(file_) << "[Desktop Entry]\nType=Application\nExec=zelto\nHidden=false\n";
  EXPECT_EQ(autostart_present(file_), true);
  std::ofstream(file_) << "not a key file";
  EXPECT_EQ(autostart_present(file_), std::nullopt);
}

TEST_F(AutostartTest, WriteFailureIsReported) {
  std::ofstream(dir_ / "autostart") << "a file where the folder should be";
  EXPECT_TRUE(write_autostart(file_, {"/usr/bin/zelto-desktop", "--hidden"}, "Zelto"));
}

}  // namespace
}  // namespace zelto::xdg
