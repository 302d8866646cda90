// The desktop facilities: notifications to whatever daemon owns the bus name, and the opener
// through the user's handler choices.

#include "harness.h"
#include "support/notification_daemon.h"

#include <glib/gstdio.h>

#include <fstream>
#include <thread>

namespace zelto::platform::test {
namespace {

using zelto::testing::NotificationDaemon;

// Notifications are sent from the UI thread later; this waits until what was sent before ran.
bool sent() {
  bool done = false;
  post([&] { done = true; });
  return wait_until([&] { return done; });
}

TEST(Facilities, NotificationsReachTheDaemonAndAreDroppedWithoutOne) {
  notify("Nobody", "is listening");
  EXPECT_TRUE(sent());
  // The call goes out on the bus without being waited for: give the bus the moment it takes to
  // refuse it before a daemon takes the name.
  wait_until([] { return false; }, 500ms);

  NotificationDaemon daemon;
  ASSERT_TRUE(daemon.owns_the_name());
  notify("Grid is off", "Running on the battery since 14:02");
  std::thread poller([] { notify("Grid is back", "«grüße»"); });
  poller.join();
  EXPECT_TRUE(sent());
  EXPECT_TRUE(wait_until([&] { return daemon.shown().size() == 2; }));
  const auto shown = daemon.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].app_name, app_id);
  EXPECT_EQ(shown[0].summary, "Grid is off");
  EXPECT_EQ(shown[0].body, "Running on the battery since 14:02");
  EXPECT_EQ(shown[1].app_name, app_id);
  EXPECT_EQ(shown[1].summary, "Grid is back");
  EXPECT_EQ(shown[1].body, "«grüße»");
}

TEST(Facilities, TheOpenerHandsAddressesToTheUsersHandler) {
  // A handler for a scheme of its own, chosen as the user's default, that leaves a mark.
  const std::string mark = std::string(g_get_user_runtime_dir()) + "/opened";
  const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
  ASSERT_EQ(g_mkdir_with_parents(applications.c_str(), 0700), 0);
  std::ofstream(applications + "/zelto-test-opener.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener\nExec=touch " << mark
      << "\nMimeType=x-scheme-handler/zelto-open;\nNoDisplay=true\n";
  std::ofstream(std::string(g_get_user_config_dir()) + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/zelto-open=zelto-test-opener.desktop\n";

  EXPECT_TRUE(open_uri("zelto-open://somewhere"));
  EXPECT_TRUE(wait_until([&] { return g_file_test(mark.c_str(), G_FILE_TEST_EXISTS); }));
  EXPECT_FALSE(open_uri("zelto-nobody-opens://somewhere"));
}

}  // namespace
}  // namespace zelto::platform::test
