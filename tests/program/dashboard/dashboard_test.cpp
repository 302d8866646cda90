// The dashboard window, signing in, the opener and start at login, with the real program in a real
// X session against the stand-in service, driven through the keyboard and the pointer.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop.h"
#include "gobject/handle.h"
#include "support/devservice.h"

namespace zelto::dashboard {
namespace {

namespace fs = std::filesystem;
using zelto::testing::DevService;
using zelto::testing::kOverviewPath;

// --- what the service saw ------------------------------------------------------------------------

struct Request {
  std::string method;
  std::string path;
  std::string query;
  std::string scheme;
  std::string host;                   // the Host header
  std::optional<std::string> cookie;  // the cookie header, in any case, when there was one
};

std::vector<Request> parse_log(const nlohmann::json& log) {
  std::vector<Request> out;
  if (!log.is_array()) return out;
  for (const auto& entry : log) {
    Request r;
    r.method = entry.value("method", "");
    r.path = entry.value("path", "");
    r.query = entry.value("query", "");
    r.scheme = entry.value("scheme", "");
    for (const auto& header : entry.value("headers", nlohmann::json::array())) {
      const std::string name = header[0].get<std::string>();
      if (g_ascii_strcasecmp(name.c_str(), "cookie") == 0) r.cookie = header[1].get<std::string>();
      if (g_ascii_strcasecmp(name.c_str(), "host") == 0) r.host = header[1].get<std::string>();
    }
    out.push_back(std::move(r));
  }
  return out;
}

bool is_overview(const Request& r) {
  return r.method == "GET" && r.path == kOverviewPath;
}

bool is_get(const Request& r, std::string_view path) {
  return r.method == "GET" && r.path == path;
}

// "GET /path" for each request, for messages.
std::string describe(const std::vector<Request>& log, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < log.size(); ++i) {
    out += "\n  " + log[i].method + " " + log[i].path;
    if (log[i].cookie) out += " [cookie: " + *log[i].cookie + "]";
  }
  return out.empty() ? " (none)" : out;
}

// The first index at or after `from` whose request `pred` accepts.
std::optional<std::size_t> find_from(const std::vector<Request>& log, std::size_t from,
                                     const std::function<bool(const Request&)>& pred) {
  for (std::size_t i = from; i < log.size(); ++i) {
    if (pred(log[i])) return i;
  }
  return std::nullopt;
}

// --- the dashboard page's link blocks ------------------------------------------------------------

// The service's dashboard page puts its links in a column of blocks beside the summary, 44 pixels
// tall and 8 apart, the first at (870, 178) in a page 1280 wide; a click lands in a block's left
// padding, away from its text.
enum LinkRow { kSameOrigin, kOtherHttps, kMailto, kPlainHttp, kNewWindow, kWindowOpen };
constexpr int kLinkX = 878;
constexpr int kLinkY = 200;
constexpr int kLinkStep = 52;
constexpr Rgb kLinkBlock{237, 247, 242};

int link_x(const XWindow& dashboard) {
  return dashboard.x + kLinkX;
}
int link_y(const XWindow& dashboard, LinkRow row) {
  return dashboard.y + kLinkY + kLinkStep * row;
}

// Whether the page with the six link blocks is what the dashboard window shows.
bool shows_link_blocks(const Screenshot& shot, const XWindow& dashboard) {
  for (LinkRow row : {kSameOrigin, kOtherHttps, kMailto, kPlainHttp, kNewWindow, kWindowOpen}) {
    if (!shot.at(link_x(dashboard), link_y(dashboard, row)).near(kLinkBlock, 2)) return false;
  }
  return true;
}

// The sign-in page's focused field has an outline of this colour.
int focus_ring_pixels(const Screenshot& shot, const XWindow& window) {
  int n = 0;
  for (int y = window.y; y < window.y + window.height; ++y) {
    for (int x = window.x; x < window.x + window.width; ++x) {
      if (shot.at(x, y).near({0x9f, 0xdc, 0xbf}, 4)) ++n;
    }
  }
  return n;
}

// --- the popover page ----------------------------------------------------------------------------

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int bottom() const { return y + height; }
};

// The page's accent colour in its light and its dark scheme.
bool accent(Rgb p) {
  return p.near({0x5b, 0x45, 0xe0}) || p.near({0x8b, 0x7b, 0xff});
}

// The topmost filled block of the accent colour in `area`: a primary button. The welcome box's
// one-pixel accent border is not filled, so it does not count.
std::optional<Box> first_primary_button(const Screenshot& shot, const XWindow& area) {
  for (int y = area.y; y < area.y + area.height - 6; ++y) {
    for (int x = area.x; x < area.x + area.width;) {
      if (!accent(shot.at(x, y))) {
        ++x;
        continue;
      }
      int end = x;
      while (end < area.x + area.width && accent(shot.at(end, y))) ++end;
      const bool filled = end - x >= 40 && [&] {
        for (int i = x + 2; i < end - 2; ++i) {
          if (!accent(shot.at(i, y + 5))) return false;
        }
        return true;
      }();
      if (filled) {
        int bottom = y;
        while (bottom < area.y + area.height && accent(shot.at(x + 2, bottom))) ++bottom;
        return Box{x, y, end - x, bottom - y};
      }
      x = end;
    }
  }
  return std::nullopt;
}

// The top edge of the welcome box: a long accent run one pixel tall, with no accent just above
// or under it (as there is at the edges of a filled button).
std::optional<int> welcome_box_top(const Screenshot& shot, const XWindow& area) {
  for (int y = area.y + 3; y < area.y + area.height - 3; ++y) {
    int run = 0;
    for (int x = area.x; x < area.x + area.width; ++x) {
      run = accent(shot.at(x, y)) ? run + 1 : 0;
      if (run >= 200 && !accent(shot.at(x - 100, y - 3)) && !accent(shot.at(x - 100, y + 3))) {
        return y;
      }
    }
  }
  return std::nullopt;
}

// "Start at login": the primary button inside the welcome box, once the page shows the box.
std::optional<Box> start_at_login_button(const Screenshot& shot, const XWindow& popover) {
  const auto top = welcome_box_top(shot, popover);
  if (!top) return std::nullopt;
  XWindow below = popover;
  below.y = *top + 2;
  below.height = popover.y + popover.height - below.y;
  return first_primary_button(shot, below);
}

// Waits for the popover to open with the welcome question and finds its "Start at login" button.
void wait_welcome_button(std::optional<Box>& yes) {
  const auto popover = wait_window([](const XWindow& w) { return is_popover(w) && w.mapped; });
  ASSERT_TRUE(popover) << "the welcome popover did not open";
  ASSERT_TRUE(eventually([&] {
    yes = start_at_login_button(screenshot(), *popover);
    return yes.has_value();
  })) << "no \"Start at login\" button in the popover";
}

// The "Start Zelto when I log in" checkbox sits at the left of the row under "Open Zelto", the
// first primary button once the welcome section is gone. Ticked, it is filled with the accent
// colour; its box is where those pixels are.
struct Checkbox {
  int accent_pixels = 0;
  Box box;
};
Checkbox login_item_checkbox(const Screenshot& shot, const XWindow& popover, const Box& open) {
  Checkbox found;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  for (int y = open.bottom() + 2; y < open.bottom() + 32; ++y) {
    for (int x = popover.x + 8; x < popover.x + 40; ++x) {
      if (!accent(shot.at(x, y))) continue;
      ++found.accent_pixels;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (found.accent_pixels > 0) found.box = Box{left, top, right - left + 1, bottom - top + 1};
  return found;
}

// --- files ---------------------------------------------------------------------------------------

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<bool> asked_login_item(const Profile& profile) {
  const auto text = read_file(profile.settings_file());
  if (!text) return std::nullopt;
  const auto settings = nlohmann::json::parse(*text, nullptr, false);
  if (!settings.is_object() || !settings.contains("askedLoginItem") ||
      !settings["askedLoginItem"].is_boolean()) {
    return std::nullopt;
  }
  return settings["askedLoginItem"].get<bool>();
}

// The Exec line of a desktop entry as a launcher runs it with nothing to open: the key file's
// string, "%%" as a literal "%" and every other field code gone, then the shell-like quoting of
// the Desktop Entry rules.
Result<std::vector<std::string>> parse_exec(const fs::path& entry) {
  const gobject::Handle<GKeyFile> keys{g_key_file_new()};
  gobject::Handle<GError> error;
  if (!g_key_file_load_from_file(keys.get(), entry.c_str(), G_KEY_FILE_NONE, error.out())) {
    return fail(std::string("not a key file: ") + error->message);
  }
  const gobject::Handle<char> exec{
      g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", error.out())};
  if (!exec) return fail(std::string("no Exec: ") + error->message);
  std::string command;
  for (const char* c = exec.get(); *c != '\0'; ++c) {
    if (*c != '%') {
      command += *c;
    } else if (*++c == '%') {
      command += '%';
    } else if (*c == '\0') {
      break;
    }
  }
  gobject::Handle<gchar*> argv;
  if (!g_shell_parse_argv(command.c_str(), nullptr, argv.out(), error.out())) {
    return fail("Exec \"" + std::string(exec.get()) + "\" does not parse: " + error->message);
  }
  return std::vector<std::string>(argv.get(), argv.get() + g_strv_length(argv.get()));
}

// --- the fixture ---------------------------------------------------------------------------------

class Dashboard : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::replace(name.begin(), name.end(), '/', '-');
      keep_screenshot(name);
      if (const auto log = read_file(profile.root / "program.log"); log && !log->empty()) {
        std::cerr << "program output:\n" << *log;
      }
    }
    program.reset();
  }

  // The service, with HTTPS beside HTTP when `https`.
  void start_service(bool https = false) {
    std::vector<std::string> args;
    if (https) {
      auto cert = zelto::testing::make_test_certificate(profile.root);
      ASSERT_TRUE(cert) << cert.error().message;
      const auto& files = cert.value();
      args = {"--cert", files.cert_file, "--key", files.key_file};
      // The system's bundle with the service's certificate behind it.
      const auto system = read_file("/etc/ssl/certs/ca-certificates.crt");
      const auto own = read_file(files.cert_file);
      ASSERT_TRUE(system && own) << "no certificate bundle to extend";
      ca_bundle = profile.root / "ca-bundle.pem";
      std::ofstream(ca_bundle, std::ios::binary) << *system << "\n" << *own;
    }
    auto started = zelto::testing::start_devservice(ZELTO_DEVSERVICE, args);
    ASSERT_TRUE(started) << started.error().message;
    service = std::move(started).value();
    base = https ? service.https_url : service.http_url;
  }

  void start_program(Launch launch = {}) {
    launch.env.try_emplace("ZELTO_URL", base);
    // These sessions have no panel. Started as from a launcher, the program would bring up the
    // dashboard once its wait for a panel is over, at a moment no test can foresee: on top of a
    // popover being clicked, or again after a test closed the window. Started as at login, it
    // waits for no panel; everything else is the same.
    if (launch.args.empty()) launch.args = {"--hidden"};
    if (launch.ca_bundle.empty()) launch.ca_bundle = ca_bundle;
    if (launch.output.empty()) launch.output = profile.root / "program.log";
    program = std::make_unique<Program>(profile, std::move(launch));
    ASSERT_EQ(program->error(), "") << "the program did not start";
  }

  std::vector<Request> log() const { return parse_log(service.requests()); }

  // Waits until `done` holds for the request log; the log at that moment.
  std::optional<std::vector<Request>> wait_log(
      const std::function<bool(const std::vector<Request>&)>& done) const {
    std::vector<Request> seen;
    if (eventually([&] { return done(seen = log()); })) return seen;
    return std::nullopt;
  }

  // Waits until the sign-in page has been fetched and has finished loading: its load wakes the
  // poller, so an overview request follows the page's GET. The index of that GET.
  std::optional<std::size_t> wait_sign_in_page() const {
    std::optional<std::size_t> page;
    const auto seen = wait_log([&](const std::vector<Request>& log) {
      page = find_from(log, 0, [](const Request& r) { return is_get(r, "/dashboard/login"); });
      return page && find_from(log, *page + 1, is_overview);
    });
    if (!seen) {
      ADD_FAILURE() << "the sign-in page was not loaded;" << describe(log());
      return std::nullopt;
    }
    return page;
  }

  // Signs in as a person would: the focus to the dashboard window, the account and the password
  // typed into the form, Return. Waits until the dashboard page that the service moves on to has
  // loaded (an overview request follows its GET) and returns that GET's index.
  std::optional<std::size_t> sign_in_through_window() {
    if (!wait_sign_in_page()) return std::nullopt;
    const auto dashboard =
        wait_window([](const XWindow& w) { return is_dashboard(w) && w.mapped; });
    if (!dashboard) {
      ADD_FAILURE() << "no dashboard window to sign in with";
      return std::nullopt;
    }
    const std::size_t before = log().size();
    // The page puts the focus into the email field itself, and WebKit draws the field's focus
    // ring only once the page knows it has the keyboard: keys typed before that may be lost.
    if (!activate(dashboard->id) ||
        !eventually([&] { return focus_ring_pixels(screenshot(), *dashboard) > 100; })) {
      ADD_FAILURE() << "the email field did not get the keyboard";
      return std::nullopt;
    }
    const bool typed =
        xdotool({"type", "--delay", "20", service.account}) && xdotool({"key", "Tab"}) &&
        xdotool({"type", "--delay", "20", service.password}) && xdotool({"key", "Return"});
    if (!typed) {
      ADD_FAILURE() << "xdotool could not type into the dashboard window";
      return std::nullopt;
    }
    std::optional<std::size_t> page;
    const auto seen = wait_log([&](const std::vector<Request>& log) {
      page = find_from(log, before, [](const Request& r) { return is_get(r, "/dashboard"); });
      return page && find_from(log, *page + 1, is_overview);
    });
    if (!seen) {
      ADD_FAILURE() << "signing in did not reach the dashboard page;" << describe(log(), before);
      return std::nullopt;
    }
    return page;
  }

  // A handler of the session's own for https, http and mailto that writes down what it gets.
  void register_recorder() {
    const fs::path apps = profile.data() / "applications";
    fs::create_directories(apps);
    opened = profile.root / "opened.txt";
    for (const auto& path : {fs::path(ZELTO_RECORDER), opened}) {
      ASSERT_EQ(path.string().find_first_of(" \"'\\$`%"), std::string::npos)
          << path << " would need quoting in Exec";
    }
    std::ofstream(apps / "zelto-test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
        << "Exec=\"" << ZELTO_RECORDER << "\" \"" << opened.string() << "\" %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n";
    std::ofstream(profile.config() / "mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/https=zelto-test-recorder.desktop\n"
        << "x-scheme-handler/http=zelto-test-recorder.desktop\n"
        << "x-scheme-handler/mailto=zelto-test-recorder.desktop\n";
    // GIO, which the program asks, must see it as the default.
    for (const char* type :
         {"x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto"}) {
      std::vector<std::string> argv{"env"};
      for (const auto& [k, v] : profile.environment()) argv.push_back(k + "=" + v);
      argv.insert(argv.end(), {"gio", "mime", type});
      const auto gio = zelto::testing::run_process(argv);
      ASSERT_EQ(gio.exit_code, 0) << gio.err;
      ASSERT_NE(gio.out.find(": zelto-test-recorder.desktop\n"), std::string::npos)
          << "GIO does not take the recorder as the default for " << type << ":\n"
          << gio.out;
    }
  }

  std::vector<std::string> recorded() const { return read_lines(opened); }

  // Signs in through the window; the dashboard window, once it shows the dashboard page's links.
  std::optional<XWindow> signed_in_dashboard() {
    if (!sign_in_through_window()) return std::nullopt;
    const auto dashboard =
        find_window([](const XWindow& w) { return is_dashboard(w) && w.mapped; });
    if (!dashboard || !eventually([&] { return shows_link_blocks(screenshot(), *dashboard); })) {
      ADD_FAILURE() << "the dashboard window does not show the dashboard page's links";
      return std::nullopt;
    }
    return dashboard;
  }

  // Follows the dashboard page's link to the history page (same origin) and waits for its load
  // and the poll that the load brings.
  void open_history(const XWindow& dashboard) {
    const std::size_t before_click = log().size();
    ASSERT_TRUE(click_at(link_x(dashboard), link_y(dashboard, kSameOrigin)));
    const auto loaded = wait_log([&](const std::vector<Request>& log) {
      const auto page = find_from(log, before_click,
                                  [](const Request& r) { return is_get(r, "/dashboard/history"); });
      return page && find_from(log, *page + 1, is_overview);
    });
    ASSERT_TRUE(loaded) << "the history page did not load;" << describe(log(), before_click);
  }

  Profile profile;
  DevService service;
  fs::path opened;  // what the recorder writes down
  std::string base;
  fs::path ca_bundle;
  std::unique_ptr<Program> program;
};

// --- signed out at start, and signing in ---------------------------------------------------------

TEST_F(Dashboard, SignedOutStartOpensTheSignInPageOnceWhilePollingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  // The scheduled poll is awaited below: 8 seconds hidden instead of 30, long enough for the
  // sign-in page to have been fetched before it.
  ASSERT_NO_FATAL_FAILURE(
      start_program({.executable = zelto::testing::short_schedule_program_path(),
                     .env = {{"ZELTO_TEST_SCHEDULE", "8000,3000,20000"}}}));

  const auto dashboard = wait_window([](const XWindow& w) { return is_dashboard(w) && w.mapped; });
  ASSERT_TRUE(dashboard) << "the dashboard window did not open";
  EXPECT_EQ(dashboard->title, "Zelto");
  EXPECT_EQ(dashboard->width, 1280);
  EXPECT_EQ(dashboard->height, 820);
  EXPECT_EQ(minimum_size(dashboard->id), std::pair(380, 560));
  EXPECT_TRUE(eventually([&] { return active_window() == dashboard->id; }))
      << "the dashboard window opened without the focus";

  // The first cycle's 401 opened the sign-in page; its load woke a second cycle, which also got
  // 401; the third came on the schedule. Between them the page was loaded once and only once.
  const auto seen = wait_log([](const std::vector<Request>& log) {
    return std::count_if(log.begin(), log.end(), is_overview) >= 3;
  });
  ASSERT_TRUE(seen) << "the polling stopped;" << describe(log());
  ASSERT_GE(seen->size(), 4u);
  const std::vector<Request> first(seen->begin(), seen->begin() + 4);
  EXPECT_TRUE(is_overview(first[0]) && is_get(first[1], "/dashboard/login") &&
              is_overview(first[2]) && is_overview(first[3]))
      << "expected an overview, the sign-in page, then two overviews;" << describe(*seen);
  EXPECT_EQ(
      std::count_if(seen->begin(), seen->end(), [](const Request& r) { return !is_overview(r); }),
      1)
      << describe(*seen);

  keep_screenshot("sign-in");
  // Signed out, the welcome question waits: the popover stays hidden.
  const auto popover = find_window(is_popover);
  ASSERT_TRUE(popover) << "the popover window was not created";
  EXPECT_FALSE(popover->mapped);
}

// The service over plain HTTP, or over HTTPS with a certificate that only the program trusts.
class OverScheme : public Dashboard, public ::testing::WithParamInterface<const char*> {
 protected:
  bool https() const { return std::string_view(GetParam()) == "https"; }
  // Skips the HTTPS case where the program cannot get a certificate bundle of its own.
  void start_service_over_scheme() {
    if (https()) {
      if (const auto why = private_mounts_refused(); !why.empty()) {
        GTEST_SKIP() << "the program cannot be given a certificate bundle of its own: " << why;
      }
    }
    start_service(https());
  }
};

TEST_P(OverScheme, SigningInOnThePageCarriesTheCookieToTheNextPollAndAsksTheWelcomeQuestion) {
  ASSERT_NO_FATAL_FAILURE(start_service_over_scheme());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(start_program());  // askedLoginItem is false in a fresh profile

  ASSERT_TRUE(wait_sign_in_page());
  const auto hidden = find_window(is_popover);
  ASSERT_TRUE(hidden) << "the popover window was not created";
  EXPECT_FALSE(hidden->mapped) << "the popover showed while signed out";

  const auto page = sign_in_through_window();
  ASSERT_TRUE(page);
  const auto seen = log();
  const auto post = find_from(
      seen, 0, [](const Request& r) { return r.method == "POST" && r.path == "/dashboard/login"; });
  ASSERT_TRUE(post && *post < *page) << "no form POST before the dashboard page;" << describe(seen);
  EXPECT_FALSE(
      find_from(seen, *post + 1, [](const Request& r) { return is_get(r, "/dashboard/login"); }))
      << "the sign-in page was loaded again;" << describe(seen);

  // The browser sent the new session to the dashboard page; the next poll sends exactly that.
  const auto& cookie = seen[*page].cookie;
  ASSERT_TRUE(cookie && cookie->starts_with("zelto_session=")) << describe(seen);
  const auto next = find_from(seen, *page + 1, is_overview);
  ASSERT_TRUE(next);
  EXPECT_EQ(seen[*next].cookie, *cookie) << describe(seen);
  // Before it, every poll went out with an empty cookie line.
  for (std::size_t i = 0; i < *page; ++i) {
    if (is_overview(seen[i])) {
      EXPECT_EQ(seen[i].cookie, "") << "request " << i;
    }
  }

  // Signed in now with the welcome question unanswered: the popover asks it.
  const auto popover = wait_window([](const XWindow& w) { return is_popover(w) && w.mapped; });
  ASSERT_TRUE(popover) << "the popover did not open after signing in";
  EXPECT_EQ(popover->width, 340);
  EXPECT_TRUE(eventually([&] { return active_window() == popover->id; }))
      << "the popover opened without the focus";
  EXPECT_TRUE(eventually([&] { return start_at_login_button(screenshot(), *popover).has_value(); }))
      << "the popover does not show the welcome question";
  keep_screenshot(std::string("signed-in-welcome-") + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Service, OverScheme, ::testing::Values("http", "https"),
                         [](const auto& test) { return std::string(test.param); });

// --- links on the dashboard page -----------------------------------------------------------------

struct LinkCase {
  const char* name;
  LinkRow row;
  // What reaches the user's browser or mail program, for the service over HTTP and over HTTPS;
  // "" for nothing. "{base}" is the service's own address.
  const char* over_http;
  const char* over_https;
};

const LinkCase kLinkCases[] = {
    {"another https site", kOtherHttps, "https://help.zelto.example/guide",
     "https://help.zelto.example/guide"},
    {"mailto", kMailto, "mailto:support@zelto.example", "mailto:support@zelto.example"},
    {"another site over plain http", kPlainHttp, "", ""},
    {"new-window link to the service", kNewWindow, "", "{base}/dashboard/history"},
    {"window.open of the service", kWindowOpen, "", "{base}/dashboard/history"},
};

class Opener : public OverScheme {};

TEST_P(Opener, LinksToElsewhereGoToTheSystemAndTheWindowStaysPut) {
  ASSERT_NO_FATAL_FAILURE(start_service_over_scheme());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(register_recorder());
  profile.write_settings(R"({"askedLoginItem": true})");  // no popover over the page
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(sign_in_through_window());
  for (const auto& r : log()) EXPECT_EQ(r.scheme, GetParam()) << r.method << " " << r.path;

  const auto dashboard = find_window([](const XWindow& w) { return is_dashboard(w) && w.mapped; });
  ASSERT_TRUE(dashboard);
  ASSERT_TRUE(eventually([&] { return shows_link_blocks(screenshot(), *dashboard); }))
      << "the dashboard page's link blocks are not where the test clicks";
  keep_screenshot(std::string("dashboard-") + GetParam());

  const auto windows_before = app_windows();
  const std::size_t log_before = log().size();
  const std::string sentinel = "https://help.zelto.example/guide";
  std::vector<std::string> expected;
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    std::string handed = https() ? c.over_https : c.over_http;
    if (const auto at = handed.find("{base}"); at != std::string::npos) {
      handed.replace(at, 6, base);
    }
    ASSERT_TRUE(click_at(link_x(*dashboard), link_y(*dashboard, c.row)));
    if (handed.empty()) {
      // Nothing is to arrive; a click on the other-site link behind it shows when the program
      // has dealt with this one, since it hands URLs over in the order of the clicks.
      ASSERT_TRUE(click_at(link_x(*dashboard), link_y(*dashboard, kOtherHttps)));
      handed = sentinel;
    }
    expected.push_back(handed);
    ASSERT_TRUE(eventually([&] { return recorded().size() >= expected.size(); }))
        << "nothing reached the recorder; it has:\n"
        << ::testing::PrintToString(recorded());
    EXPECT_EQ(recorded(), expected);
  }

  // The window stayed on its page: no page was fetched, no window came or went, and the page
  // still shows its links.
  const auto seen = log();
  for (std::size_t i = log_before; i < seen.size(); ++i) {
    EXPECT_TRUE(is_overview(seen[i])) << "a page was fetched;" << describe(seen, log_before);
  }
  const auto windows_after = app_windows();
  ASSERT_EQ(windows_after.size(), windows_before.size()) << "a window opened or closed";
  for (std::size_t i = 0; i < windows_after.size(); ++i) {
    EXPECT_EQ(windows_after[i].id, windows_before[i].id);
    EXPECT_EQ(windows_after[i].mapped, windows_before[i].mapped) << windows_after[i].title;
  }
  EXPECT_TRUE(shows_link_blocks(screenshot(), *dashboard)) << "the dashboard left its page";
  // Every click has been dealt with by now: nothing more arrives behind the last one.
  EXPECT_EQ(recorded(), expected);
}

INSTANTIATE_TEST_SUITE_P(Service, Opener, ::testing::Values("http", "https"),
                         [](const auto& test) { return std::string(test.param); });

// --- pages that try to leave, frame other sites or reach the program -----------------------------

// The dashboard page's last link block leads to the stand-in's hostile pages, whose index has its
// link blocks where the dashboard page has its own. Each hostile page has one block, in the first
// row, linking to another https site.
constexpr int kLabRow = 6;
constexpr Rgb kFrameColour{0xc2, 0x18, 0x5b};

int lab_y(const XWindow& dashboard, int row) {
  return dashboard.y + kLinkY + kLinkStep * row;
}

struct HostileCase {
  const char* name;
  int row;             // on the index of hostile pages
  const char* loaded;  // the GET of what the click loads
  // What reaches the user's browser, without a further click; "" for nothing.
  const char* handed;
};

const HostileCase kHostileCases[] = {
    {"Frames", 0, "/dashboard/lab/frame", ""},
    {"ScriptMovingAwayEvery50ms", 1, "/dashboard/lab/moving", ""},
    {"RefreshToAnotherSite", 2, "/dashboard/lab/refresh", ""},
    {"RedirectThePageStarts", 3, "/dashboard/lab/redirect-by-script", ""},
    {"RedirectOfAClickedLink", 4, "/dashboard/lab/redirect-out", "https://localhost:1/redirected"},
    {"BuiltInFilesAndBridge", 5, "/dashboard/lab/probe", ""},
};

class Hostile : public Dashboard, public ::testing::WithParamInterface<HostileCase> {
 protected:
  // The index of the GET of `path` from `from` on, once the page has loaded (its load wakes the
  // poller) or, when `refused`, once it was asked for.
  std::optional<std::size_t> after_load(std::size_t from, std::string_view path,
                                        bool refused = false) {
    std::optional<std::size_t> page;
    const auto seen = wait_log([&](const std::vector<Request>& log) {
      page = find_from(log, from, [&](const Request& r) { return is_get(r, path); });
      return page && (refused || find_from(log, *page + 1, is_overview));
    });
    if (!seen) ADD_FAILURE() << path << " did not load;" << describe(log(), from);
    return seen ? page : std::nullopt;
  }
};

TEST_P(Hostile, PageStaysInItsWindowAndOnlyTheUsersClickReachesTheBrowser) {
  const HostileCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_NO_FATAL_FAILURE(register_recorder());
  profile.write_settings(R"({"askedLoginItem": true})");
  ASSERT_NO_FATAL_FAILURE(start_program());
  const auto dashboard = signed_in_dashboard();
  ASSERT_TRUE(dashboard);

  std::size_t before = log().size();
  ASSERT_TRUE(click_at(link_x(*dashboard), lab_y(*dashboard, kLabRow)));
  ASSERT_TRUE(after_load(before, "/dashboard/lab"));
  ASSERT_TRUE(eventually([&] { return shows_link_blocks(screenshot(), *dashboard); }))
      << "the index of hostile pages does not show its link blocks";

  before = log().size();
  ASSERT_TRUE(click_at(link_x(*dashboard), lab_y(*dashboard, c.row)));
  // A click that leads to another site loads nothing in the window.
  const auto page = after_load(before, c.loaded, *c.handed != '\0');
  ASSERT_TRUE(page);

  // What each page does, done.
  const std::string name = c.name;
  if (name == "RedirectThePageStarts") {
    ASSERT_TRUE(wait_log([&](const std::vector<Request>& log) {
      return find_from(log, *page,
                       [](const Request& r) { return is_get(r, "/dashboard/lab/redirect-out"); })
          .has_value();
    })) << "the page did not start its redirect";
  } else if (name == "ScriptMovingAwayEvery50ms") {
    // The user's click on the link to another site, amid the page's own navigations.
    ASSERT_TRUE(click_at(link_x(*dashboard), lab_y(*dashboard, 0)));
    ASSERT_TRUE(wait_log([&](const std::vector<Request>& log) {
      return find_from(log, *page,
                       [](const Request& r) {
                         return is_get(r, "/dashboard/lab/report") && r.query == "moved=40";
                       })
          .has_value();
    })) << "the page did not finish moving;"
        << describe(log(), *page);
  } else if (name == "BuiltInFilesAndBridge") {
    std::optional<std::size_t> report;
    ASSERT_TRUE(wait_log([&](const std::vector<Request>& log) {
      report = find_from(log, *page,
                         [](const Request& r) { return is_get(r, "/dashboard/lab/report"); });
      return report.has_value();
    })) << "the page did not report";
    EXPECT_EQ(log()[*report].query, "image=refused&script=refused&bridge=none");
  } else if (name == "Frames") {
    ASSERT_TRUE(wait_log([&](const std::vector<Request>& log) {
      return find_from(log, *page, [](const Request& r) { return is_get(r, "/lab/frame-content"); })
          .has_value();
    })) << "the frame from the other site was not fetched;"
        << describe(log(), *page);
    const auto seen = log();
    const auto frame =
        find_from(seen, *page, [](const Request& r) { return is_get(r, "/lab/frame-content"); });
    EXPECT_TRUE(seen[*frame].host.starts_with("localhost:")) << seen[*frame].host;
    // It shows: its colour fills the frame's 320 x 160 pixels.
    long shown = 0;
    EXPECT_TRUE(eventually([&] {
      const Screenshot shot = screenshot();
      shown = 0;
      for (int y = dashboard->y; y < dashboard->y + dashboard->height; ++y) {
        for (int x = dashboard->x; x < dashboard->x + dashboard->width; ++x) {
          if (shot.at(x, y).near(kFrameColour, 4)) ++shown;
        }
      }
      return shown >= 320 * 160 * 9 / 10;
    })) << shown
        << " pixels of the frame's colour";
    keep_screenshot("hostile-frames");
  }
  // Time for the page to try, and for the program to hand anything over that it would hand.
  std::this_thread::sleep_for(2s);

  const bool on_index = name == "RedirectOfAClickedLink";
  if (*c.handed != '\0') {
    ASSERT_TRUE(eventually([&] { return !recorded().empty(); }))
        << "the user's click did not reach the browser";
    EXPECT_EQ(recorded(), std::vector<std::string>{c.handed});
  } else {
    // Nothing arrived: a click on the page's link to another site shows when the program has
    // dealt with all before it.
    if (name != "ScriptMovingAwayEvery50ms") {
      ASSERT_TRUE(click_at(link_x(*dashboard), lab_y(*dashboard, 0)));
    }
    ASSERT_TRUE(eventually([&] { return !recorded().empty(); }))
        << "the click on the page's link did not reach the browser";
    EXPECT_EQ(recorded(), std::vector<std::string>{"https://help.zelto.example/guide"});
  }

  // The window still shows the page, and no refused load counted as a page load (each would
  // have woken the poller).
  const Screenshot shot = screenshot();
  EXPECT_TRUE(shot.at(link_x(*dashboard), lab_y(*dashboard, 0)).near(kLinkBlock, 2) &&
              shot.at(link_x(*dashboard), lab_y(*dashboard, 1)).near(kLinkBlock, 2) == on_index)
      << "the window left the page";
  const auto seen = log();
  EXPECT_LE(std::count_if(seen.begin() + *page, seen.end(), is_overview), 3)
      << describe(seen, *page);
  // No request of a refused main-frame load left the program.
  EXPECT_FALSE(find_from(seen, *page, [](const Request& r) { return r.path == "/lab/away"; }))
      << describe(seen, *page);
  EXPECT_TRUE(program->running());
}

INSTANTIATE_TEST_SUITE_P(Dashboard, Hostile, ::testing::ValuesIn(kHostileCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A link dragged from the dashboard onto the popover when the popover comes up by itself while
// the user drags (the welcome question, once signed in): the popover keeps its page.
TEST_F(Dashboard, ALinkDroppedOnThePopoverLeavesItsPage) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_NO_FATAL_FAILURE(start_program());  // the welcome question comes once signed in
  ASSERT_TRUE(wait_sign_in_page());
  // The poll that the dashboard page's load wakes answers late: the popover comes up during the
  // drag.
  ASSERT_EQ(service.set_scenario({{"delay_ms", 4000}}), std::nullopt);
  ASSERT_TRUE(sign_in_through_window());
  const auto dashboard = find_window([](const XWindow& w) { return is_dashboard(w) && w.mapped; });
  ASSERT_TRUE(dashboard);
  ASSERT_TRUE(eventually([&] { return shows_link_blocks(screenshot(), *dashboard); }));
  ASSERT_FALSE(find_window([](const XWindow& w) { return is_popover(w) && w.mapped; }))
      << "the popover came before the drag";

  // The history link's text, taken by a person: pressed, moved a little, held.
  const int from_x = link_x(*dashboard) + 30;
  const int from_y = link_y(*dashboard, kSameOrigin);
  const std::size_t before = log().size();
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(from_x), std::to_string(from_y)}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(from_x - 8 * step),
                         std::to_string(from_y + 4 * step), "sleep", "0.05"}));
  }
  const auto popover = wait_window([](const XWindow& w) { return is_popover(w) && w.mapped; });
  ASSERT_TRUE(popover) << "the welcome popover did not open";
  ASSERT_TRUE(
      eventually([&] { return start_at_login_button(screenshot(), *popover).has_value(); }));
  // Over the popover, and let go.
  const int to_x = popover->x + popover->width / 2;
  const int to_y = popover->y + popover->height / 2;
  const int at_x = from_x - 40;
  const int at_y = from_y + 20;
  for (int step = 1; step <= 20; ++step) {
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(at_x + (to_x - at_x) * step / 20),
                         std::to_string(at_y + (to_y - at_y) * step / 20), "sleep", "0.05"}));
  }
  ASSERT_TRUE(xdotool({"sleep", "0.3", "mouseup", "1"}));
  keep_screenshot("link-dropped-on-popover");
  std::this_thread::sleep_for(2s);

  // Still the welcome question, and the service was never asked for the dropped page.
  const auto now = find_window(is_popover);
  ASSERT_TRUE(now && now->mapped) << "the popover went away";
  EXPECT_TRUE(start_at_login_button(screenshot(), *now).has_value())
      << "the popover no longer shows its page";
  const auto seen = log();
  EXPECT_FALSE(find_from(seen, before, [](const Request& r) {
    return is_get(r, "/dashboard/history");
  })) << describe(seen, before);
}

// --- closing or minimising, and a second start ---------------------------------------------------

// How a person puts the dashboard window out of sight.
enum class PutAway { kClosed, kMinimised };
void PrintTo(PutAway how, std::ostream* out) {
  *out << (how == PutAway::kClosed ? "closed" : "minimised");
}

class SecondStart : public Dashboard, public ::testing::WithParamInterface<PutAway> {};

TEST_P(SecondStart, BringsBackTheWindowWithTheSamePageUnloaded) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  profile.write_settings(R"({"askedLoginItem": true})");
  ASSERT_NO_FATAL_FAILURE(start_program());
  const auto dashboard = signed_in_dashboard();
  ASSERT_TRUE(dashboard);

  // A page of the service under another path, reached by its own link.
  ASSERT_NO_FATAL_FAILURE(open_history(*dashboard));
  ASSERT_TRUE(eventually([&] { return !shows_link_blocks(screenshot(), *dashboard); }))
      << "the window still shows the overview page";
  keep_screenshot("history");
  // What the window shows once the page has settled: two looks in a row that agree.
  Screenshot shown;
  ASSERT_TRUE(eventually([&] {
    Screenshot again = crop(screenshot(), *dashboard);
    const bool settled = !shown.empty() && differing_pixels(shown, again) == 0;
    shown = std::move(again);
    return settled;
  }));

  ASSERT_TRUE(activate(dashboard->id));
  if (GetParam() == PutAway::kClosed) {
    // The window manager's close, from the keyboard.
    ASSERT_TRUE(xdotool({"key", "alt+F4"}));
  } else {
    // What a title bar's or a task bar's minimise button asks of the window manager.
    ASSERT_TRUE(xdotool({"windowminimize", std::to_string(dashboard->id)}));
  }
  ASSERT_TRUE(eventually([&] {
    const auto w = find_window([&](const XWindow& x) { return x.id == dashboard->id; });
    return !w || !w->mapped;
  })) << "the dashboard window stayed on the screen";
  EXPECT_TRUE(program->running()) << "putting the dashboard window away ended the program";
  ASSERT_TRUE(find_window([&](const XWindow& w) { return w.id == dashboard->id; }))
      << "the dashboard window was destroyed, not hidden";

  const std::size_t before_second = log().size();
  Launch again;
  again.env = {{"ZELTO_URL", base}};
  again.output = profile.root / "second.log";
  Program second(profile, again);
  ASSERT_EQ(second.error(), "");
  EXPECT_EQ(second.wait_exit(), 0) << "the second start did not hand over and end";
  // It hands over without a word: the program writes no log.
  EXPECT_EQ(read_file(again.output).value_or(""), "");

  const auto back =
      wait_window([&](const XWindow& w) { return w.id == dashboard->id && w.mapped; });
  ASSERT_TRUE(back) << "the dashboard window did not come back";
  EXPECT_EQ(back->width, 1280);
  EXPECT_EQ(back->height, 820);
  EXPECT_TRUE(eventually([&] { return active_window() == back->id; }))
      << "the dashboard window came back without the focus";
  long differing = 0;
  EXPECT_TRUE(eventually([&] {
    // Where it is now: the window manager may still be putting it back.
    const auto w = find_window([&](const XWindow& x) { return x.id == back->id; });
    if (!w) return false;
    const Screenshot now = crop(screenshot(), *w);
    differing = differing_pixels(shown, now);
    return differing == 0;
  })) << differing
      << " pixels differ from the page the window showed when it was put away";

  const auto seen = log();
  for (std::size_t i = before_second; i < seen.size(); ++i) {
    EXPECT_TRUE(is_overview(seen[i]))
        << "the page was loaded again;" << describe(seen, before_second);
  }
  EXPECT_TRUE(program->running());
  const auto windows = app_windows();
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(), is_dashboard), 1);
}

INSTANTIATE_TEST_SUITE_P(Dashboard, SecondStart,
                         ::testing::Values(PutAway::kClosed, PutAway::kMinimised),
                         [](const auto& test) {
                           return test.param == PutAway::kClosed ? "Closed" : "Minimised";
                         });

// How many of WebKit's web processes run under `root`, found through /proc, sandboxed or not.
int web_processes_under(pid_t root) {
  int found = 0;
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    if (read_file(proc / "comm").value_or("").starts_with("WebKitWebProces")) ++found;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
      std::istringstream children(read_file(task.path() / "children").value_or(""));
      for (pid_t child; children >> child;) queue.push_back(child);
    }
  }
  return found;
}

// Hidden a while, the dashboard's page gives its memory back; a second start then shows the same
// page again, still signed in.
TEST_F(Dashboard, AfterItsPageWasReleasedTheWindowComesBackWithTheSamePageSignedIn) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  profile.write_settings(R"({"askedLoginItem": true})");
  Launch launch;
  launch.env = {{"ZELTO_DASHBOARD_RELEASE_SECONDS", "1"}};
  ASSERT_NO_FATAL_FAILURE(start_program(launch));
  const auto dashboard = signed_in_dashboard();
  ASSERT_TRUE(dashboard);

  ASSERT_NO_FATAL_FAILURE(open_history(*dashboard));
  Screenshot shown;
  ASSERT_TRUE(eventually([&] {
    Screenshot again = crop(screenshot(), *dashboard);
    const bool settled = !shown.empty() && !shows_link_blocks(screenshot(), *dashboard) &&
                         differing_pixels(shown, again) == 0;
    shown = std::move(again);
    return settled;
  })) << "the history page did not settle on the screen";
  const int with_page = web_processes_under(program->pid());
  ASSERT_GE(with_page, 1);

  ASSERT_TRUE(activate(dashboard->id));
  ASSERT_TRUE(xdotool({"key", "alt+F4"}));
  EXPECT_TRUE(eventually([&] { return web_processes_under(program->pid()) < with_page; }))
      << "the hidden dashboard's web process did not end";

  const std::size_t before_second = log().size();
  Launch again;
  again.env = {{"ZELTO_URL", base}};
  again.output = profile.root / "second.log";
  Program second(profile, again);
  ASSERT_EQ(second.error(), "");
  EXPECT_EQ(second.wait_exit(), 0) << "the second start did not hand over and end";

  const auto back =
      wait_window([&](const XWindow& w) { return w.id == dashboard->id && w.mapped; });
  ASSERT_TRUE(back) << "the dashboard window did not come back";
  // The page it showed, loaded again with the session: no way round the sign-in page.
  const auto reloaded = wait_log([&](const std::vector<Request>& log) {
    return find_from(log, before_second,
                     [](const Request& r) { return is_get(r, "/dashboard/history"); })
        .has_value();
  });
  ASSERT_TRUE(reloaded) << "the history page was not loaded again;"
                        << describe(log(), before_second);
  const auto seen = log();
  const auto page = find_from(seen, before_second,
                              [](const Request& r) { return is_get(r, "/dashboard/history"); });
  EXPECT_TRUE(seen[*page].cookie && seen[*page].cookie->starts_with("zelto_session="))
      << describe(seen, before_second);
  EXPECT_FALSE(find_from(seen, before_second,
                         [](const Request& r) { return is_get(r, "/dashboard/login"); }))
      << "the sign-in was lost;" << describe(seen, before_second);
  long differing = 0;
  EXPECT_TRUE(eventually([&] {
    const auto w = find_window([&](const XWindow& x) { return x.id == back->id; });
    if (!w) return false;
    differing = differing_pixels(shown, crop(screenshot(), *w));
    return differing == 0;
  })) << differing
      << " pixels differ from the page the window showed when it was closed";
  EXPECT_TRUE(program->running());
}

// --- start at login ------------------------------------------------------------------------------

TEST_F(Dashboard, StartAtLoginFromTheWelcomeWritesTheEntryAndTheCheckboxRemovesIt) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  // Signed in from the first poll on, so the welcome question comes at once.
  ASSERT_EQ(service.set_scenario({{"require_session", false}}), std::nullopt);
  // The program installed where its path needs quoting and cannot stand first on the Exec line
  // (a percent sign), and started through a link: the entry must name the real file.
  const fs::path folder = profile.root / "Zelto \"quoted\" 100%f";
  fs::create_directories(folder);
  const fs::path installed = folder / "zelto-desktop";
  fs::copy_file(ZELTO_PROGRAM, installed);
  fs::permissions(installed, fs::perms::owner_all);
  const fs::path link = profile.root / "zelto";
  fs::create_symlink(installed, link);
  Launch launch;
  launch.executable = link;
  ASSERT_NO_FATAL_FAILURE(start_program(launch));

  std::optional<Box> yes;
  ASSERT_NO_FATAL_FAILURE(wait_welcome_button(yes));
  keep_screenshot("welcome");
  EXPECT_FALSE(fs::exists(profile.autostart_file()));

  ASSERT_TRUE(click_at(yes->x + yes->width / 2, yes->y + yes->height / 2));
  ASSERT_TRUE(eventually([&] { return fs::exists(profile.autostart_file()); }))
      << "no autostart entry was written";
  const auto argv = parse_exec(profile.autostart_file());
  ASSERT_TRUE(argv) << argv.error().message;
  const std::vector<std::string> want{"/usr/bin/env", fs::canonical(installed).string(),
                                      "--hidden"};
  EXPECT_EQ(argv.value(), want) << "the entry:\n"
                                << read_file(profile.autostart_file()).value_or("");
  EXPECT_TRUE(eventually([&] { return asked_login_item(profile) == true; }))
      << read_file(profile.settings_file()).value_or("no settings file");

  // The welcome section is gone, so "Open Zelto" is the first primary button, and the checkbox
  // under it shows the entry as registered.
  const auto popover_now = [] { return find_window(is_popover).value_or(XWindow{}); };
  Checkbox ticked;
  ASSERT_TRUE(eventually([&] {
    const auto shot = screenshot();
    const XWindow p = popover_now();
    const auto open = first_primary_button(shot, p);
    if (!open || welcome_box_top(shot, p)) return false;
    ticked = login_item_checkbox(shot, p, *open);
    return ticked.accent_pixels > 40;
  })) << "the \"Start Zelto when I log in\" checkbox does not show ticked";
  keep_screenshot("login-item-ticked");

  ASSERT_TRUE(click_at(ticked.box.x + ticked.box.width / 2, ticked.box.y + ticked.box.height / 2));
  EXPECT_TRUE(eventually([&] { return !fs::exists(profile.autostart_file()); }))
      << "unticking the checkbox left the entry";
  EXPECT_TRUE(eventually([&] {
    const auto shot = screenshot();
    const XWindow p = popover_now();
    const auto open = first_primary_button(shot, p);
    return open && login_item_checkbox(shot, p, *open).accent_pixels == 0;
  })) << "the checkbox still shows ticked";
  EXPECT_EQ(asked_login_item(profile), true);

  // What the entry would run at login starts the program, which finds itself running, hands
  // over and ends.
  const auto& command = argv.value();
  Launch at_login_launch;
  at_login_launch.executable = command[0];
  at_login_launch.args.assign(command.begin() + 1, command.end());
  at_login_launch.env = {{"ZELTO_URL", base}};
  at_login_launch.output = profile.root / "program.log";
  Program at_login(profile, at_login_launch);
  ASSERT_EQ(at_login.error(), "");
  EXPECT_EQ(at_login.wait_exit(), 0);
  EXPECT_TRUE(wait_window([](const XWindow& w) { return is_dashboard(w) && w.mapped; }))
      << "the running copy did not bring up the dashboard";
  EXPECT_TRUE(program->running());
}

// A path that the session's launchers would not start is refused: no entry, and the page does
// not show start at login as on.
TEST_F(Dashboard, StartAtLoginFromAPathNoLauncherStartsIsRefusedAndShownOff) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_EQ(service.set_scenario({{"require_session", false}}), std::nullopt);
  const fs::path installed = profile.root / "Zelto $HOME" / "zelto-desktop";
  fs::create_directories(installed.parent_path());
  fs::copy_file(ZELTO_PROGRAM, installed);
  fs::permissions(installed, fs::perms::owner_all);
  Launch launch;
  launch.executable = installed;
  ASSERT_NO_FATAL_FAILURE(start_program(launch));

  std::optional<Box> yes;
  ASSERT_NO_FATAL_FAILURE(wait_welcome_button(yes));
  ASSERT_TRUE(click_at(yes->x + yes->width / 2, yes->y + yes->height / 2));
  // The question counts as answered, but nothing is registered and the box stays clear.
  EXPECT_TRUE(eventually([&] { return asked_login_item(profile) == true; }))
      << read_file(profile.settings_file()).value_or("no settings file");
  const auto popover_now = [] { return find_window(is_popover).value_or(XWindow{}); };
  EXPECT_TRUE(eventually([&] {
    const auto shot = screenshot();
    const XWindow p = popover_now();
    const auto open = first_primary_button(shot, p);
    if (!open || welcome_box_top(shot, p)) return false;
    return login_item_checkbox(shot, p, *open).accent_pixels == 0;
  })) << "the checkbox shows a start at login that will not happen";
  keep_screenshot("login-item-refused");
  EXPECT_FALSE(fs::exists(profile.autostart_file()));
  EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace zelto::dashboard
