// The program on real desktop panels inside tests/xsession: the XFCE panel with its notification
// area (which hosts StatusNotifierItems and XEmbed icons alike) along the bottom edge, and GNOME
// Shell with the AppIndicator extension, its top bar along the top edge; and waybar on sway
// (tests/panels/swaysession), the program under XWayland. The icon is found where the panel drew
// it, in a screenshot; clicks are real pointer clicks (on sway, the seat's cursor moved and pressed
// with sway's own commands); the popover's geometry is read from the X server.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "gobject/handle.h"
#include "input.h"
#include "program.h"
#include "support/devservice.h"

extern char** environ;

namespace zelto::e2e {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};

// On sway the panel is a Wayland client: what the screen shows and where the pointer goes is the
// compositor's business, not the X server's.
bool on_sway() {
  return std::getenv("SWAYSOCK") != nullptr;
}

bool swaymsg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_process(argv).exit_code == 0;
}

// Presses and releases `button` at (x, y) as the panel's user does.
bool press_at(int x, int y, int button) {
  if (!on_sway()) return click_at(x, y, button);
  // Single clicks: waybar activates the item on every press, and once more on the second press
  // of a double click.
  static std::chrono::steady_clock::time_point last;
  std::this_thread::sleep_until(last + 600ms);
  const std::string name = "button" + std::to_string(button);
  struct Stamp {
    ~Stamp() { last = std::chrono::steady_clock::now(); }
  } stamp;
  return swaymsg({"seat", "seat0", "cursor", "set", std::to_string(x), std::to_string(y)}) &&
         swaymsg({"seat", "seat0", "cursor", "press", name}) &&
         swaymsg({"seat", "seat0", "cursor", "release", name});
}

// The desktop's work area: the X server's, or on sway the workspace's (the output less the
// panel's strip).
std::optional<WorkArea> desk_area() {
  if (!on_sway()) return work_area();
  const auto out = testing::run_process({"swaymsg", "-t", "get_workspaces", "-r"});
  if (out.exit_code != 0) return std::nullopt;
  const auto workspaces = nlohmann::json::parse(out.out, nullptr, false);
  if (!workspaces.is_array()) return std::nullopt;
  for (const auto& w : workspaces) {
    if (!w.value("focused", false)) continue;
    const auto& r = w["rect"];
    return WorkArea{r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)};
  }
  return std::nullopt;
}

// Where the window shows: on sway as the compositor has it (its tree's node for the X11 window),
// elsewhere the window manager's frame as the X server has it.
std::optional<Box> shown_at(const XWindow& window) {
  if (!on_sway())
    return Box{window.frame_x, window.frame_y, window.frame_width, window.frame_height};
  const auto out = testing::run_process({"swaymsg", "-t", "get_tree", "-r"});
  if (out.exit_code != 0) return std::nullopt;
  std::optional<Box> found;
  const std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
    if (!node.is_object() || found) return;
    const auto id = node.find("window");
    if (id != node.end() && id->is_number_unsigned() && id->get<unsigned long>() == window.id &&
        node.contains("rect")) {
      const auto& r = node["rect"];
      found = Box{r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)};
      return;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
      if (node.contains(children)) {
        for (const auto& child : node[children]) walk(child);
      }
    }
  };
  walk(nlohmann::json::parse(out.out, nullptr, false));
  return found;
}

// Where the mark's violet shows inside `area` of the screen, as the panel drew the icon.
std::optional<Box> find_icon(const Box& area) {
  const fs::path shot =
      fs::temp_directory_path() / ("zelto-panel-" + std::to_string(::getpid()) + ".png");
  const std::vector<std::string> take =
      on_sway() ? std::vector<std::string>{"grim", shot.string()}
                : std::vector<std::string>{"import", "-window", "root", shot.string()};
  if (testing::run_process(take).exit_code != 0) return std::nullopt;
  const gobject::Handle<GdkPixbuf> owned{gdk_pixbuf_new_from_file(shot.c_str(), nullptr)};
  GdkPixbuf* const image = owned.get();
  fs::remove(shot);
  if (!image) return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* const pixels = gdk_pixbuf_read_pixels(image);
  int left = area.x + area.width, right = -1, top = area.y + area.height, bottom = -1, count = 0;
  for (int y = std::max(area.y, 0);
       y < std::min(area.y + area.height, gdk_pixbuf_get_height(image)); ++y) {
    for (int x = std::max(area.x, 0);
         x < std::min(area.x + area.width, gdk_pixbuf_get_width(image)); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      // The mark's violets: blue well above green, red between.
      if (p[2] > 200 && p[2] - p[1] > 40 && p[0] > 110 && p[0] < 230) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        ++count;
      }
    }
  }
  if (count < 20) return std::nullopt;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

// A child process that ends with the object.
class Process {
 public:
  explicit Process(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The XFCE panel along the bottom edge, 32 pixels high: a spacer, then the notification area at
// the right end, as a desktop has it.
constexpr const char* kXfcePanel = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=10;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
)xml";

// A running panel: its processes, ended in reverse order with the object.
using RunningPanel = std::vector<std::unique_ptr<Process>>;

RunningPanel start_xfce_panel() {
  RunningPanel panel;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) return panel;
  const fs::path dir = fs::path(config) / "xfce4" / "xfconf" / "xfce-perchannel-xml";
  fs::create_directories(dir);
  std::ofstream(dir / "xfce4-panel.xml") << kXfcePanel;
  panel.push_back(
      std::make_unique<Process>(std::vector<std::string>{"xfce4-panel", "--sm-client-disable"}));
  return panel;
}

// GNOME Shell as the X11 window manager and compositor of a session without one of its own
// (ZELTO_XSESSION_WM=none). It asks the system bus for the login manager, so it gets an empty one
// of its own.
RunningPanel start_gnome_shell() {
  RunningPanel panel;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime) return panel;
  for (const char* key : {"enabled-extensions", "disable-user-extensions"}) {
    const std::string value = key == std::string_view("enabled-extensions")
                                  ? "['ubuntu-appindicators@ubuntu.com']"
                                  : "false";
    if (testing::run_process({"gsettings", "set", "org.gnome.shell", key, value}).exit_code != 0) {
      return panel;
    }
  }
  // Left behind by a shell that ended soon after its start, it would make the next one start
  // without extensions.
  fs::remove(fs::path(runtime) / "gnome-shell-disable-extensions");
  // A bus of this panel's own: the socket of an earlier one's is stale.
  const std::string system_bus = std::string(runtime) + "/system_bus";
  fs::remove(system_bus);
  panel.push_back(std::make_unique<Process>(std::vector<std::string>{
      "dbus-daemon", "--session", "--nofork", "--address=unix:path=" + system_bus}));
  eventually([&] { return fs::exists(system_bus); }, 10s);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + system_bus).c_str(), 1);
  panel.push_back(
      std::make_unique<Process>(std::vector<std::string>{"gnome-shell", "--x11", "--sm-disable"}));
  // Ready once the top bar holds its strip; it starts in the overview, which Escape leaves as a
  // user would once its opening animation is over (the overview keeps the keyboard focus, also
  // from windows shown later).
  eventually(
      [] {
        const auto area = work_area();
        return area && area->y > 0;
      },
      30s);
  std::this_thread::sleep_for(3s);
  xdotool({"key", "Escape"});
  return panel;
}

// waybar with only its tray, at the right end, 30 pixels high, along the top or the bottom edge.
RunningPanel start_waybar_at(const char* edge) {
  RunningPanel panel;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config || !on_sway()) return panel;
  const fs::path dir = fs::path(config) / "waybar";
  fs::create_directories(dir);
  std::ofstream(dir / "config") << R"({"layer": "top", "position": ")" << edge << R"(",
    "height": 30, "modules-left": [], "modules-center": [], "modules-right": ["tray"],
    "tray": {"icon-size": 22, "spacing": 8}})";
  panel.push_back(std::make_unique<Process>(std::vector<std::string>{"waybar"}));
  return panel;
}
RunningPanel start_waybar() {
  return start_waybar_at("top");
}
RunningPanel start_waybar_bottom() {
  return start_waybar_at("bottom");
}

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

struct Panel {
  const char* name;
  RunningPanel (*start)();
  Box strip;  // where the panel draws the icon
  bool top;   // along the top edge, else the bottom one
  // How the panel activates an item: GNOME's extension opens the menu on a single click and
  // activates on a double click.
  int activate_clicks;
  // Where the menu's first and last items are below the icon's centre; 0: chosen with the keys.
  int open_item_below, quit_item_below;
};

const Panel kPanels[] = {
    {"xfce", start_xfce_panel, {0, kScreenHeight - 36, kScreenWidth, 36}, false, 1, 0, 0},
    {"gnome", start_gnome_shell, {0, 0, kScreenWidth, 34}, true, 2, 46, 95},
    {"waybar", start_waybar, {0, 0, kScreenWidth, 30}, true, 1, 15, 40},
    {"waybar_bottom",
     start_waybar_bottom,
     {0, kScreenHeight - 30, kScreenWidth, 30},
     false,
     1,
     -40,
     -15},
};

// Activates the item as the panel's user does.
bool activate(const Panel& panel, const Box& icon) {
  if (on_sway()) {
    for (int i = 0; i < panel.activate_clicks; ++i) {
      if (!press_at(icon.centre_x(), icon.centre_y(), 1)) return false;
    }
    return true;
  }
  return xdotool({"mousemove", std::to_string(icon.centre_x()), std::to_string(icon.centre_y()),
                  "click", "--repeat", std::to_string(panel.activate_clicks), "--delay", "80",
                  "1"});
}

// Opens the icon's menu and chooses its first ("Open Zelto") or last ("Quit Zelto") item.
bool choose_from_menu(const Panel& panel, const Box& icon, bool first) {
  if (!press_at(icon.centre_x(), icon.centre_y(), 3)) return false;
  std::this_thread::sleep_for(700ms);
  if (panel.open_item_below == 0) return xdotool({"key", first ? "Down" : "Up", "Return"});
  return press_at(icon.centre_x() - 80,
                  icon.centre_y() + (first ? panel.open_item_below : panel.quit_item_below), 1);
}

std::optional<XWindow> popover(const std::vector<XWindow>& windows) {
  for (const XWindow& w : windows) {
    if (w.title == "Zelto" && !w.override_redirect && w.width < 600) return w;
  }
  return std::nullopt;
}

bool popover_mapped(bool mapped) {
  return wait_windows([&](const auto& ws) {
    const auto p = popover(ws);
    return p && p->mapped == mapped;
  });
}

bool dashboard_mapped(const std::vector<XWindow>& windows) {
  for (const XWindow& w : windows) {
    if (w.mapped && !w.override_redirect && w.width >= 1000) return true;
  }
  return false;
}

class PanelTest : public ::testing::TestWithParam<Panel> {
 protected:
  void SetUp() override { profile_.write_settings(R"({"askedLoginItem": true})"); }

  RunningPanel start_panel() {
    RunningPanel panel = GetParam().start();
    EXPECT_FALSE(panel.empty()) << GetParam().name << ": the panel's programs are installed";
    return panel;
  }
  static void stop_panel(RunningPanel& panel) {
    while (!panel.empty()) panel.pop_back();
  }

  // Waits for the icon in the panel.
  std::optional<Box> wait_icon() {
    std::optional<Box> icon;
    eventually([&] { return (icon = find_icon(GetParam().strip)).has_value(); }, 60s);
    return icon;
  }

  Profile profile_;
};

TEST_P(PanelTest, TheIconShowsOnceAndALeftClickOpensThePopoverBesideIt) {
  RunningPanel panel = start_panel();
  ASSERT_FALSE(panel.empty());
  Program program(profile_);
  const auto icon = wait_icon();
  ASSERT_TRUE(icon) << "the panel shows the icon";
  EXPECT_GE(icon->x, kScreenWidth - 200) << "in the notification area at the right end";
  EXPECT_LE(icon->width, 32) << "one icon, not the item and an XEmbed icon side by side";

  ASSERT_TRUE(activate(GetParam(), *icon));
  ASSERT_TRUE(popover_mapped(true)) << "a left click opens the popover";
  const auto area = desk_area();
  ASSERT_TRUE(area);
  if (GetParam().top) {
    EXPECT_GE(area->y, icon->y + icon->height) << "the panel reserves its strip";
  } else {
    EXPECT_LE(area->y + area->height, icon->y) << "the panel reserves its strip";
  }
  // Beside the icon: 6 pixels off the panel, over the icon horizontally as far as the work
  // area's right edge allows. (sway, which centres what it maps, is told the place right after.)
  const auto beside = [&](const Box& p) {
    const int y = GetParam().top ? area->y + 6 : area->y + area->height - 6 - p.height;
    return p.y == y && p.x + p.width == area->x + area->width - 6 && p.x <= icon->centre_x();
  };
  // The first show, and a show again of the same window.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      std::this_thread::sleep_for(400ms);  // past the guard against a reopen by the closing click
      ASSERT_TRUE(activate(GetParam(), *icon));
      ASSERT_TRUE(popover_mapped(true)) << "a third click opens it again";
    }
    std::optional<Box> p;
    EXPECT_TRUE(eventually(
        [&] {
          const auto window = popover(app_windows());
          p = window ? shown_at(*window) : std::nullopt;
          return p && beside(*p);
        },
        3s))
        << "the popover is at " << (p ? p->x : -1) << ", " << (p ? p->y : -1) << ", "
        << (p ? p->width : -1) << " x " << (p ? p->height : -1) << " in the work area " << area->x
        << ", " << area->y << ", " << area->width << " x " << area->height;
    ASSERT_TRUE(activate(GetParam(), *icon));
    EXPECT_TRUE(popover_mapped(false)) << "the next click closes it";
  }
}

TEST_P(PanelTest, TheMenuOpensTheDashboardAndQuits) {
  RunningPanel panel = start_panel();
  ASSERT_FALSE(panel.empty());
  Program program(profile_);
  const auto icon = wait_icon();
  ASSERT_TRUE(icon);
  ASSERT_TRUE(choose_from_menu(GetParam(), *icon, true));
  EXPECT_TRUE(wait_windows(dashboard_mapped)) << "Open Zelto shows the dashboard";
  ASSERT_TRUE(choose_from_menu(GetParam(), *icon, false));
  EXPECT_EQ(program.wait_exit(30s), 0) << "Quit Zelto ends the program with 0";
}

TEST_P(PanelTest, APanelThatStartsLateOrRestartsGetsTheIcon) {
  Program program(profile_, {.args = {"--hidden"}});
  ASSERT_TRUE(wait_windows([](const auto& ws) { return popover(ws).has_value(); }));
  std::this_thread::sleep_for(5s);
  RunningPanel panel = start_panel();
  ASSERT_FALSE(panel.empty());
  EXPECT_TRUE(wait_icon()) << "the panel started 5 s after the program";

  stop_panel(panel);
  EXPECT_TRUE(eventually([&] { return !find_icon(GetParam().strip); }, 30s)) << "the panel is gone";
  panel = start_panel();
  const auto icon = wait_icon();
  ASSERT_TRUE(icon) << "the restarted panel shows the icon";
  EXPECT_LE(icon->width, 32) << "once";
  ASSERT_TRUE(activate(GetParam(), *icon));
  EXPECT_TRUE(popover_mapped(true)) << "and its click opens the popover";
}

TEST_P(PanelTest, AltF4OnThePopoverThenAClickShowsItAgainAndPollsGoOn) {
  auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(started) << started.error().message;
  const auto& service = started.value();
  const auto overview_requests = [&] { return service.requests_for(testing::kOverviewPath); };
  RunningPanel panel = start_panel();
  ASSERT_FALSE(panel.empty());
  Program program(profile_, {.env = {{"ZELTO_URL", service.http_url}}});
  const auto icon = wait_icon();
  ASSERT_TRUE(icon);
  ASSERT_TRUE(wait_windows(dashboard_mapped)) << "signed out: the sign-in page";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t polls = overview_requests();
    ASSERT_TRUE(activate(GetParam(), *icon));
    ASSERT_TRUE(popover_mapped(true));
    EXPECT_TRUE(eventually([&] { return overview_requests() > polls; }, 30s)) << "polls go on";
    const auto p = popover(app_windows());
    ASSERT_TRUE(p);
    // The popover takes the focus when it shows, so the keys go to it.
    EXPECT_TRUE(eventually(
        [&] {
          const auto active = testing::run_process({"xdotool", "getactivewindow"});
          return active.exit_code == 0 && std::stoul(active.out) == p->id;
        },
        30s))
        << "the shown popover has the focus";
    // sway has no Alt+F4: its "kill" (Mod+Shift+q by default) is the same close request.
    ASSERT_TRUE(on_sway() ? swaymsg({"kill"}) : xdotool({"key", "--clearmodifiers", "alt+F4"}));
    ASSERT_TRUE(popover_mapped(false)) << "the close request hides the popover";
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelTest, ::testing::ValuesIn(kPanels),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zelto::e2e
