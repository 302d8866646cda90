// The shell's tray calls in a running shell, made from a thread other than the UI thread as the
// poller makes them: what an image that is not a PNG gives, and which icon the calls reach. No
// tray host runs here, so the icon is a GtkStatusIcon that nothing embeds.

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell/support/shell.h"
#include "support/files.h"

namespace zelto::platform {
namespace {

std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

std::string tray_png() {
  return zelto::testing::read_file(ZELTO_TRAY_PNG);
}

TrayConfig config(std::string_view png_brotli) {
  TrayConfig c;
  c.id = "zelto";
  c.title = "Zelto";
  c.tooltip = "Zelto";
  c.images_brotli = {png_brotli};
  c.menu = {{"open", "Open Zelto"}, {"", ""}, {"quit", "Quit Zelto"}};
  return c;
}

// Runs before the one icon is made: each of these fails and leaves no icon behind.
TEST(TrayShell, AnImageThatIsNotAPngFailsAsABadImage) {
  ASSERT_FALSE(on_ui_thread());
  const std::string png = tray_png();
  ASSERT_GT(png.size(), 100u);
  const struct {
    const char* what;
    std::string stored;
  } cases[] = {
      {"a PNG stored without compression", png},
      {"an empty file", brotli("")},
      {"a GIF", brotli("GIF89a\x01\x00\x01\x00\x00\x00\x00;")},
      {"a PNG cut short", brotli(png.substr(0, png.size() / 2))},
  };
  for (const auto& c : cases) {
    const auto error = create_tray(config(c.stored));
    ASSERT_TRUE(error) << c.what;
    EXPECT_TRUE(error->bad_image) << c.what;
    EXPECT_FALSE(error->message.empty()) << c.what;
  }
  EXPECT_FALSE(set_tray_tooltip("zelto", "no icon yet"));
}

TEST(TrayShell, TheOneIconAnswersToItsIdFromAnyThread) {
  const std::string stored = brotli(tray_png());
  ASSERT_EQ(create_tray(config(stored)), std::nullopt);
  const auto again = create_tray(config(stored));
  ASSERT_TRUE(again) << "only one icon exists";
  EXPECT_FALSE(again->bad_image);

  EXPECT_TRUE(set_tray_tooltip("zelto", "Zelto: can't reach your home right now"));
  EXPECT_FALSE(set_tray_tooltip("other", "nothing"));
  EXPECT_EQ(tray_rect("other"), std::nullopt);
  EXPECT_EQ(tray_rect("zelto"), std::nullopt) << "an icon that no tray embeds has no place";
}

}  // namespace
}  // namespace zelto::platform

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  using namespace zelto::platform;
  Config config;
  config.app_id = "test.zelto.Tray";
  config.app_name = "Zelto";
  config.scheme = "zelto-test";
  // Off the UI thread, as the poller makes these calls.
  return zelto::shell_test::run(
      config, [] { return RUN_ALL_TESTS(); }, zelto::shell_test::Tests::on_own_thread);
}
