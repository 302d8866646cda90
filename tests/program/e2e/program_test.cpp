#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "program.h"
#include "support/devservice.h"

namespace zelto::e2e {
namespace {

// Both windows are titled "Zelto"; the popover is the one 340 pixels wide.
const auto is_popover = [](const XWindow& w) { return w.title == "Zelto" && w.width == 340; };
const auto is_dashboard = [](const XWindow& w) { return w.title == "Zelto" && w.width == 1280; };

std::optional<XWindow> popover(const std::vector<XWindow>& windows) {
  const auto it = std::find_if(windows.begin(), windows.end(), is_popover);
  if (it == windows.end()) return std::nullopt;
  return *it;
}

TEST(Program, StartsWithNoVisibleWindowAndThePopoverHidden) {
  Profile profile;
  // The welcome question answered, so nothing shows by itself; started at login, so the missing
  // tray does not bring up the dashboard either (tray_session_test has that case).
  profile.write_settings(R"({"askedLoginItem": true})");
  Program program(profile, {.args = {"--hidden"}});
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }))
      << "the popover window is created at start";
  // Give the first poll time to run; it must not show anything.
  std::this_thread::sleep_for(3s);
  const auto windows = app_windows();
  for (const auto& w : windows) EXPECT_FALSE(w.mapped) << w.title;
  EXPECT_TRUE(program.running());
}

// A session bus that is gone: its socket file is left, but nothing listens on it.
std::string dead_bus(const Profile& profile) {
  const std::string path = (profile.root / "dead-bus").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
  return "unix:path=" + path;
}

TEST(Program, SecondStartHandsOverAndEnds) {
  struct Case {
    const char* name;
    bool bus;
    bool second_display;
  };
  const Case cases[] = {
      {"on the session bus", true, true},
      {"with no reachable session bus", false, true},
      {"second start without a display", true, false},
      {"second start without a display or a bus", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    profile.write_settings(R"({"askedLoginItem": true})");
    std::map<std::string, std::string> env;
    if (!c.bus) env["DBUS_SESSION_BUS_ADDRESS"] = dead_bus(profile);
    Program first(profile, {.env = env});
    ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
    if (!c.second_display) env["DISPLAY"] = "";  // unset
    Program second(profile, {.env = env});
    EXPECT_EQ(second.wait_exit(30s), 0);
    EXPECT_TRUE(first.running());
    const auto windows = app_windows();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(), is_popover), 1);
    // The running copy brings the dashboard window forward.
    EXPECT_TRUE(wait_windows([](const auto& ws) {
      return std::any_of(ws.begin(), ws.end(),
                         [](const XWindow& w) { return is_dashboard(w) && w.mapped; });
    }));
  }
}

std::optional<XWindow> dashboard(const std::vector<XWindow>& windows) {
  const auto it = std::find_if(windows.begin(), windows.end(),
                               [](const XWindow& w) { return is_dashboard(w) && w.mapped; });
  if (it == windows.end()) return std::nullopt;
  return *it;
}

// The picture of `size` pixels among a window's icons, or none.
const WindowIcon* icon_of_size(const std::vector<WindowIcon>& icons, int size) {
  for (const auto& icon : icons) {
    if (icon.width == size && icon.height == size) return &icon;
  }
  return nullptr;
}

// The sun's yellow (#FDBE0A), opaque.
bool sun_at(const WindowIcon& icon, int x, int y) {
  const std::uint32_t p = icon.at(x, y);
  const int a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  return a == 255 && r > 0xe0 && g > 0xa0 && g < 0xd8 && b < 0x40;
}

TEST(Program, EveryWindowCarriesTheApplicationIcon) {
  // A copy of the program alone in a folder, with no icon theme to be found: the pictures it
  // carries itself. The system's settings schemas and MIME data stay, without which GLib ends
  // the process.
  const Profile lone;
  const auto copy = lone.root / "zelto-desktop";
  std::filesystem::copy_file(ZELTO_PROGRAM, copy);
  std::filesystem::create_directories(lone.root / "share");
  for (const char* kept : {"glib-2.0", "mime"}) {
    std::filesystem::create_directory_symlink(std::filesystem::path("/usr/share") / kept,
                                              lone.root / "share" / kept);
  }
  const struct {
    const char* name;
    std::string program;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"from the build tree's icon theme", ZELTO_PROGRAM, {}},
      {"with nothing installed",
       copy.string(),
       {{"XDG_DATA_DIRS", (lone.root / "share").string()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    profile.write_settings(R"({"askedLoginItem": true})");
    Program program(profile, {.executable = c.program, .env = c.env});
    ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
    // A second start brings the dashboard window forward.
    Program second(profile, {.executable = c.program, .env = c.env});
    EXPECT_EQ(second.wait_exit(30s), 0);
    ASSERT_TRUE(wait_windows([](const auto& ws) { return dashboard(ws).has_value(); }));
    const auto windows = app_windows();
    for (const auto& window : {popover(windows), dashboard(windows)}) {
      ASSERT_TRUE(window);
      SCOPED_TRACE(window->width);
      const auto icons = window_icons(window->id);
      const WindowIcon* small = icon_of_size(icons, 16);
      const WindowIcon* medium = icon_of_size(icons, 32);
      ASSERT_TRUE(small && medium) << icons.size() << " pictures";
      EXPECT_TRUE(icon_of_size(icons, 48));
      // Each size is its own drawing: the 16 and 32 px suns sit where only those drawings
      // have them, not where the big mark scaled down would put its sun.
      EXPECT_TRUE(sun_at(*small, 13, 3));
      EXPECT_TRUE(sun_at(*medium, 26, 6));
      EXPECT_EQ(small->at(0, 15) >> 24, 0u) << "a transparent corner, no square behind the mark";
    }
  }
}

TEST(Program, MissingSettingsFileIsNotCreatedAtStart) {
  Profile profile;
  Program program(profile);
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(std::filesystem::exists(profile.settings_file()));
}

// Something other than a file in the settings' place: the start neither hangs on it nor reads it
// for ever, and goes on with the defaults.
TEST(Program, StartsWhateverStandsInTheSettingsPlace) {
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& file);
  };
  const Case cases[] = {
      {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    std::filesystem::create_directories(profile.settings_file().parent_path());
    c.make(profile.settings_file());
    Program program(profile);
    ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }))
        << "the start hung";
    EXPECT_TRUE(program.running());
  }
}

// The real program on real time: a poll every 10 seconds while the popover shows, every 30 while
// it is hidden. (The other tests of what polls bring use a shorter schedule.)
TEST(Program, PollsEveryTenSecondsWhileThePopoverShowsAndThirtyOtherwise) {
  auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(started) << started.error().message;
  const auto& service = started.value();
  ASSERT_EQ(service.set_scenario({{"require_session", false}}), std::nullopt);
  // When each overview request arrived, in milliseconds of the service's clock.
  const auto poll_times = [&] {
    std::vector<std::int64_t> times;
    for (const auto& r : service.requests()) {
      if (r.value("path", "") == testing::kOverviewPath) times.push_back(r.value("ms", 0));
    }
    return times;
  };
  const struct {
    const char* name;
    const char* settings;
    std::vector<std::string> args;
    std::size_t polls;  // the gap before the last of them is the one measured
    std::int64_t least_ms, most_ms;
  } cases[] = {
      // The welcome prompt opens the popover after the first poll; that showing may wake the
      // poller once, so the gap measured is the one after.
      {"popover shown", R"({"askedLoginItem": false})", {}, 3, 9'500, 14'000},
      {"popover hidden", R"({"askedLoginItem": true})", {"--hidden"}, 2, 29'500, 36'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(service.clear_requests(), std::nullopt);
    Profile profile;
    profile.write_settings(c.settings);
    Program program(profile, {.args = c.args, .env = {{"ZELTO_URL", service.http_url}}});
    ASSERT_TRUE(testing::eventually([&] { return poll_times().size() >= c.polls; }, 60s));
    const auto times = poll_times();
    const std::int64_t gap = times[c.polls - 1] - times[c.polls - 2];
    EXPECT_GE(gap, c.least_ms);
    EXPECT_LE(gap, c.most_ms);
  }
}

}  // namespace
}  // namespace zelto::e2e
