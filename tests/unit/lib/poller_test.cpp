#include "lib/poller.h"

#include <glib.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <fstream>

#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "gobject/handle.h"
#include "lib/shared.h"
#include "lib/tray_icon.h"
#include "support/devservice.h"

namespace zelto {
namespace {

using nlohmann::json;
using testing::DevService;

// A live home whose readings differ from every document the service sends here.
Status earlier_reading() {
  Status s = derive_status(sample_overview());
  // The sample reads 76%, so 11% shows at once whether a result was built from the previous
  // reading or from the new document.
  s.percent = 11;
  s.title = "11%";
  return s;
}

std::string base64(std::string_view bytes) {
  // GLib allocates the encoded text. The handle frees it once the return has copied it into a
  // string.
  const gobject::Handle<char> text{
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size())};
  return text.get();
}

// Two of these documents differ in the grid's switch alone, so a change seen between them comes
// from the grid.
json live_document(bool grid_on) {
  json doc = sample_overview();
  doc["inverter"]["reading"]["grid"]["online"] = grid_on;
  return doc;
}

// One stand-in service for the whole binary; each test sets its scenario.
class PollerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
    ASSERT_TRUE(started) << started.error().message;
    service_ = new DevService(std::move(started).value());
    // The service outlives the single test, so one sign-in gives a session that every SetUp can
    // put into the cookies.
    session_ = *service_->sign_in();
  }
  static void TearDownTestSuite() { delete service_; }

  void SetUp() override {
    ::setenv("ZELTO_URL", service_->http_url.c_str(), 1);
    // The window and the cookies are part of the fake's state and have to be set after the reset.
    fake::reset();
    fake::state().windows["popover"] = fake::Window{};
    fake::state().cookies = "zelto_session=" + session_;
    auto s = std::make_unique<Shared>();
    // A new client for each test, so no connection kept alive by an earlier test can be reused in
    // this one.
    s->client = build_http_client(PollSchedule{}.request_limit).value();
    // With the welcome answered, a cycle does not open the popover. Tests of the welcome set this
    // themselves.
    s->settings.set(Settings{.asked_login_item = true});
    // The folder does not exist, so these tests work on settings held in memory.
    s->settings_path = "/nonexistent/settings.json";
    register_shared(std::move(s));
    // The service keeps its scenario and log from the test before. Without these two lines a test
    // would count foreign requests or get a foreign answer.
    ASSERT_FALSE(service_->set_scenario(json::object()));
    ASSERT_FALSE(service_->clear_requests());
  }

  static std::size_t request_count() { return service_->requests().size(); }

  static DevService* service_;
  static std::string session_;
};
DevService* PollerTest::service_ = nullptr;
std::string PollerTest::session_;

TEST_F(PollerTest, EveryAnswerBecomesAStatus) {
  // The three ways a fetch can end: a status built from the document, one built from the previous
  // reading, or the fixed sign-in placeholder.
  enum Expect { derived, unreachable, signed_out };
  struct Case {
    const char* name;
    json scenario;
    Expect expect;
    const char* state;  // the derived state
  };
  // 200000 characters that form a complete JSON value, so this body must be read to its end and
  // not refused for its depth.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Whatever parses as one JSON value counts as an answer, even a bare number, and lacks an
  // inverter; text that is no JSON, or has more after the value, is unreachable. The limit is 1
  // MiB inclusive: a size of 1 gives 1048576 bytes and passes, and (1048576 + 1) / 1048576 gives
  // one byte more and fails.
  const Case cases[] = {
      {"live document", {{"document", live_document(true)}}, derived, "live"},
      {"unauthorized", {{"status", 401}}, signed_out, nullptr},
      {"forbidden", {{"status", 403}}, unreachable, nullptr},
      {"not found", {{"status", 404}}, unreachable, nullptr},
      {"server error", {{"status", 500}}, unreachable, nullptr},
      {"bad gateway", {{"status", 502}}, unreachable, nullptr},
      {"redirect", {{"status", 302}}, unreachable, nullptr},
      {"no content", {{"status", 204}, {"body", ""}}, unreachable, nullptr},
      {"empty 200", {{"body", ""}}, unreachable, nullptr},
      {"null", {{"body", "null"}}, derived, "no-inverter"},
      {"a number", {{"body", "42"}}, derived, "no-inverter"},
      {"an array", {{"body", "[1, 2]"}}, derived, "no-inverter"},
      {"a string", {{"body", "\"live\""}}, derived, "no-inverter"},
      {"white space around", {{"body", " \r\n\t{\"inverter\": {}} \n"}}, derived, "offline"},
      {"invalid JSON", {{"body", "{\"inverter\": "}}, unreachable, nullptr},
      {"trailing text",
       {{"document", live_document(true)}, {"trailing", " x"}},
       unreachable,
       nullptr},
      {"a second value",
       {{"document", live_document(true)}, {"trailing", "{}"}},
       unreachable,
       nullptr},
      {"invalid UTF-8", {{"body_base64", base64("{\"home\": \"\xFF\"}")}}, unreachable, nullptr},
      {"byte-order mark", {{"body_base64", base64("\xEF\xBB\xBF{}")}}, unreachable, nullptr},
      {"NUL then text", {{"body_base64", base64(std::string("{}\0x", 4))}}, unreachable, nullptr},
      {"deeply nested", {{"body", deep}}, derived, "no-inverter"},
      {"sent in chunks", {{"document", live_document(true)}, {"chunked", true}}, derived, "live"},
      {"exactly at the size limit",
       {{"document", live_document(false)}, {"huge_mb", 1}},
       derived,
       "live"},
      {"a byte over the size limit",
       {{"document", live_document(false)}, {"huge_mb", (1024.0 * 1024 + 1) / (1024 * 1024)}},
       unreachable,
       nullptr},
      {"far over the size limit",
       {{"document", live_document(false)}, {"huge_mb", 24}},
       unreachable,
       nullptr},
      {"far over the size limit, no length given",
       {{"document", live_document(false)}, {"huge_mb", 24}, {"chunked", true}},
       unreachable,
       nullptr},
      {"cut short", {{"document", live_document(true)}, {"cut_short", true}}, unreachable, nullptr},
      {"reset mid-body",
       {{"document", live_document(true)}, {"reset_after", 100}},
       unreachable,
       nullptr},
      {"connection closed", {{"close", true}}, unreachable, nullptr},
      // The status code decides before the body.
      {"unauthorized, body cut short",
       {{"status", 401}, {"body", "{\"error\": \"unauthorized\"}"}, {"cut_short", true}},
       signed_out,
       nullptr},
      {"unauthorized, reset mid-body",
       {{"status", 401}, {"body", "{\"error\": \"unauthorized\"}"}, {"reset_after", 5}},
       signed_out,
       nullptr},
      {"unauthorized, far over the size limit",
       {{"status", 401}, {"document", live_document(true)}, {"huge_mb", 24}, {"chunked", true}},
       signed_out,
       nullptr},
      {"unauthorized, body slower than the time limit",
       {{"status", 401}, {"body", "{\"error\": \"unauthorized\"}"}, {"trickle_ms", 25000}},
       signed_out,
       nullptr},
      {"server error, body cut short",
       {{"status", 500}, {"body", "{\"error\": \"down\"}"}, {"cut_short", true}},
       unreachable,
       nullptr},
      {"server error, body slower than the time limit",
       {{"status", 503}, {"document", live_document(true)}, {"trickle_ms", 25000}},
       unreachable,
       nullptr},
  };
  const Status prev = earlier_reading();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = c.scenario;
    // Switches off the service's own session check, so the 401 comes from the row's status and
    // body.
    if (c.expect == signed_out) scenario["require_session"] = false;
    ASSERT_FALSE(service_->set_scenario(scenario));
    const Status got = fetch_status(prev);
    switch (c.expect) {
      case derived:
        // The expected state is nullptr in rows of the other two kinds, so it may be read in this
        // case alone.
        EXPECT_EQ(got.state, c.state);
        // A row that sends a document can be compared in full. For one that sends raw text the
        // state has to do.
        if (c.scenario.contains("document")) {
          EXPECT_EQ(got, derive_status(c.scenario["document"]));
        }
        break;
      case unreachable:
        EXPECT_EQ(got, unreachable_status(prev));
        break;
      case signed_out:
        EXPECT_EQ(got, placeholder_status("signed-out", "Zelto: sign in to see your home"));
        break;
    }
  }
}

// What the service wrote of the body of the last overview answer, once it stopped writing.
std::uint64_t body_bytes_sent(const DevService& service) {
  std::uint64_t sent = 0;
  // The count is taken as final once it has stayed the same in three readings 100 ms apart. With
  // readings of 0, 500, 500, 500, 500 the first 500 sets the counter back to 0 and the next three
  // bring it to 3, which returns 500.
  for (int settled = 0; settled < 3;) {
    g_usleep(100'000);
    const json log = service.requests();
    // An empty log or an entry without the field counts as 0 bytes.
    const std::uint64_t now = log.empty() ? 0 : log.back().value("sent", std::uint64_t{0});
    settled = now == sent ? settled + 1 : 0;
    sent = now;
  }
  return sent;
}

TEST_F(PollerTest, ReadsNoFurtherThanTheSizeLimit) {
  const Status prev = earlier_reading();
  // A declared length over the limit is refused before any of the body is read; the service
  // writes it slowly, so what it got out shows how far the client read.
  ASSERT_FALSE(service_->set_scenario(
      {{"document", live_document(true)}, {"huge_mb", 64}, {"trickle_ms", 60000}}));
  EXPECT_EQ(fetch_status(prev), unreachable_status(prev));
  // 64 MiB were announced. Less than one got out, so the client stopped at the header and not
  // after reading up to its limit.
  EXPECT_LT(body_bytes_sent(*service_), 1024u * 1024);

  // Without a length the transfer ends once the limit is passed: the service gets out the limit
  // and what the sockets' buffers hold, not the whole body.
  ASSERT_FALSE(service_->clear_requests());
  ASSERT_FALSE(service_->set_scenario(
      {{"document", live_document(true)}, {"huge_mb", 256}, {"chunked", true}}));
  EXPECT_EQ(fetch_status(prev), unreachable_status(prev));
  // The bound is generous, as buffer sizes vary between systems, but far enough below 256 MiB to
  // show that the transfer was broken off.
  EXPECT_LT(body_bytes_sent(*service_), 32u * 1024 * 1024);
}

TEST_F(PollerTest, OneRequestPerCycle) {
  const Status prev = earlier_reading();
  EXPECT_EQ(fetch_status(prev).state, "live");
  EXPECT_EQ(fetch_status(prev).state, "live");
  // The service drops the kept-alive connection as the next request arrives on it. The HTTP
  // library would send the request again on a new connection; the cycle fails instead.
  ASSERT_FALSE(service_->set_scenario({{"close_reused", true}}));
  // This request goes out on the connection the two fetches above left open, and that is what sets
  // off the drop.
  EXPECT_EQ(fetch_status(prev), unreachable_status(prev));
  // The next cycle starts on a new connection.
  EXPECT_EQ(fetch_status(prev).state, "live");

  const json log = service_->requests();
  // Four fetches and four requests: a request sent again after the drop would be a fifth entry.
  ASSERT_EQ(log.size(), 4u) << log.dump();
  EXPECT_EQ(log[1]["connection"], log[0]["connection"]) << "a sound connection is reused";
  // The failed request did arrive on the reused connection. On a new one the test would not have
  // reached the case it is about.
  EXPECT_EQ(log[2]["connection"], log[0]["connection"]);
  EXPECT_NE(log[3]["connection"], log[0]["connection"]);
}

// The process's size in bytes, from the kernel's own count.
std::uint64_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is 7 characters long. stoull skips the blanks after it and stops before the unit;
    // the kernel counts in units of 1024 bytes, so "VmSize:  2048 kB" gives 2097152.
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  // Zero means that the line was not found. The caller has to check for it, because a limit
  // computed from 0 would be far too low.
  return 0;
}

TEST_F(PollerTest, RunningOutOfMemoryIsUnreachable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' allocators end the process when memory runs out instead of failing the
  // allocation, and their shadow memory does not fit under an address-space limit.
  GTEST_SKIP() << "not under a sanitizer";
#endif
  // A million zeros in an array: within the size limit, but its document takes some tens of MiB.
  std::string body = "[0";
  while (body.size() < 1024 * 1024 - 3) body += ",0";
  // The length grows from 2 in steps of 2 and first reaches 1048573 or more at 1048574. The
  // closing bracket makes it 1048575, one byte under the limit.
  body += "]";
  ASSERT_FALSE(service_->set_scenario({{"body", body}}));
  const Status prev = earlier_reading();
  // The same body has to succeed without the memory limit first. Otherwise the failure below could
  // come from the body itself.
  ASSERT_EQ(fetch_status(prev).state, "no-inverter") << "the document itself is fine";

  // Room for the body and some, not for its document.
  const std::uint64_t in_use = address_space_in_use();
  ASSERT_GT(in_use, 0u);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  // Just the soft limit is lowered. The hard one stays as it was, so the process may raise its own
  // limit again afterwards.
  tight.rlim_cur = in_use + 40 * 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const Status got = fetch_status(prev);
  // The old limit comes back before anything is compared, because the test library allocates
  // memory too, above all when it reports a failure.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  EXPECT_EQ(got, unreachable_status(prev));
}

TEST_F(PollerTest, RequestHeaders) {
  // An empty cookie line is not a failed query: the request still goes out, with a cookie header
  // whose value is empty.
  fake::state().cookies = "";
  fetch_status(earlier_reading());
  fake::state().cookies = "zelto_session=" + session_ + "; theme=dark";
  fetch_status(earlier_reading());
  const json log = service_->requests();
  ASSERT_EQ(log.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i]["method"], "GET");
    EXPECT_EQ(log[i]["path"], "/dashboard/api/zelto/overview");
    std::vector<std::string> names;
    // Both stay null when the header is absent, and null equals none of the expected texts, not
    // even the empty one.
    json cookie, agent;
    for (const auto& h : log[i]["headers"]) {
      const std::string name = h[0];
      names.push_back(name);
      // The names are compared as the service received them, so their case matters: "cookie" in
      // small letters, "User-Agent" in mixed ones.
      if (name == "cookie") cookie = h[1];
      if (name == "User-Agent") agent = h[1];
    }
    const auto accept = std::find(names.begin(), names.end(), "accept");
    ASSERT_NE(accept, names.end());
    // Both checks stop the test, so the line below cannot read past the end of the list when
    // "accept" is absent or last.
    ASSERT_NE(accept + 1, names.end());
    EXPECT_EQ(*(accept + 1), "cookie") << "accept first, cookie second";
    EXPECT_EQ(std::count(names.begin(), names.end(), "cookie"), 1);
    EXPECT_EQ(agent, "ZeltoDesktop/1.0.0");
    EXPECT_EQ(cookie, i == 0 ? "" : "zelto_session=" + session_ + "; theme=dark");
  }
  // The cookies are asked for anew in each cycle, and for the dashboard's address, not for that of
  // the overview request.
  EXPECT_EQ(fake::state().cookie_queries,
            (std::vector<std::string>{service_->url("/dashboard/"), service_->url("/dashboard/")}));
}

TEST_F(PollerTest, FailuresBeforeAnyRequest) {
  const Status prev = earlier_reading();
  struct Case {
    const char* name;
    // nullopt makes the fake's cookie query fail, which is a different case from a home without
    // cookies, the empty text.
    std::optional<std::string> cookies;
    std::string base;
    bool no_window;
    // Without a window there is nothing to ask for cookies, and the previous status comes back as
    // it was. The other rows turn it into an unreachable one.
    bool unchanged;
  };
  // The line break, the NUL and the control character would spoil the cookie header, so no request
  // may be made with them. The NUL row gives its length of 5, since the text would otherwise end
  // after "a=1". For the ftp row the first four letters, "http", are replaced and the rest of the
  // address is kept.
  const Case cases[] = {
      {"no popover window", "", service_->http_url, true, true},
      {"cookie query failed", std::nullopt, service_->http_url, false, false},
      {"cookie line with a line break", "a=1\r\nx-injected: 1", service_->http_url, false, false},
      {"cookie line with a NUL", std::string("a=1\0b", 5), service_->http_url, false, false},
      {"cookie line with a control character", "a=\x01", service_->http_url, false, false},
      {"scheme the client refuses", "", "ftp" + service_->http_url.substr(4), false, false},
      {"base that forms no URL", "", "", false, false},
      {"refused connection", "", "http://127.0.0.1:9", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("ZELTO_URL", c.base.c_str(), 1);
    fake::state().cookies = c.cookies;
    if (c.no_window) fake::state().windows.clear();
    const Status got = fetch_status(prev);
    EXPECT_EQ(got, c.unchanged ? prev : unreachable_status(prev));
    // Puts back the window that the first row removed, so the later rows fail for their own
    // reason.
    fake::state().windows["popover"] = fake::Window{};
  }
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(PollerTest, TlsIsVerified) {
  testing::TempDir dir = testing::make_temp_dir();
  // Two separate reasons to refuse a certificate: nobody the client trusts has signed it, or it
  // was made for another host.
  for (bool wrong_host : {false, true}) {
    SCOPED_TRACE(wrong_host ? "certificate for another host" : "untrusted certificate");
    auto cert = wrong_host ? testing::make_wrong_host_certificate(dir.path)
                           : testing::make_test_certificate(dir.path);
    ASSERT_TRUE(cert);
    const auto& c = cert.value();
    auto started = testing::start_devservice(
        ZELTO_DEVSERVICE, {"--https-port", "0", "--cert", c.cert_file, "--key", c.key_file});
    ASSERT_TRUE(started) << started.error().message;
    const auto& tls = started.value();
    // With the session check off the service would answer a request, so an unreachable status
    // comes from the certificate and not from a sign-in.
    ASSERT_FALSE(tls.set_scenario({{"require_session", false}}));
    ::setenv("ZELTO_URL", tls.https_url.c_str(), 1);
    EXPECT_EQ(fetch_status(earlier_reading()), unreachable_status(earlier_reading()));
  }
}

TEST_F(PollerTest, CycleStoresBroadcastsAndSubstitutesSample) {
  struct Case {
    const char* name;
    json scenario;
    bool sample;
    const char* stored;
  };
  // The sample stands in for a home without an inverter, and just when the setting is on. An
  // offline, unreachable or signed-out home is shown as it is.
  const Case cases[] = {
      {"no inverter with sample on", {{"document", {{"inverter", nullptr}}}}, true, "sample"},
      {"no inverter with sample off",
       {{"document", {{"inverter", nullptr}}}},
       false,
       "no-inverter"},
      {"live with sample on", {{"document", live_document(true)}}, true, "live"},
      {"offline with sample on", {{"document", {{"inverter", json::object()}}}}, true, "offline"},
      {"unreachable with sample on", {{"status", 500}}, true, "unreachable"},
      {"signed out with sample on", {{"status", 401}}, true, "signed-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(service_->set_scenario(c.scenario));
    shared().settings.set(Settings{.asked_login_item = true, .sample = c.sample});
    fake::state().events.clear();
    // False keeps the actions of a first cycle, such as opening the sign-in page on a 401, out of
    // these rows.
    bool first = false;
    poll_cycle(first);
    EXPECT_EQ(shared().status.get().state, c.stored);
    ASSERT_EQ(fake::state().events.size(), 1u) << "one broadcast after every cycle";
    EXPECT_EQ(json::parse(fake::state().events[0].payload)["status"]["state"], c.stored);
  }
  ASSERT_FALSE(service_->set_scenario({{"document", {{"inverter", nullptr}}}}));
  bool first = false;
  poll_cycle(first);
  // The whole status is compared here: the sample is derived like a real document and then marked,
  // so it can be told from a live reading.
  EXPECT_EQ(shared().status.get(), mark_sample(derive_status(sample_overview())));
}

// Polls go on while nothing changes: such a cycle must not wake the desktop for nothing, and must
// not leave a change or a visible page behind either.
TEST_F(PollerTest, OnlyAChangeOrAVisiblePageReachesTheDesktop) {
  struct Case {
    const char* name;
    bool same_answer;
    bool visible;
    bool reached;
  };
  const Case cases[] = {
      {"same answer, popover hidden", true, false, false},
      {"same answer, popover visible", true, true, true},
      {"new answer, popover hidden", false, false, true},
  };
  // Tooltips are recorded for a tray icon with this id, so without it the count below would stay 0
  // in every row.
  fake::state().tray.emplace().id = kTrayId;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(service_->set_scenario({{"document", live_document(true)}}));
    fake::state().windows["popover"].visible = false;
    bool first = false;
    // Brings each row to the same starting point: a stored live status with the grid on and the
    // popover hidden.
    poll_cycle(first);
    const Status before = shared().status.get();
    ASSERT_EQ(before.state, "live");
    if (!c.same_answer) {
      ASSERT_FALSE(service_->set_scenario({{"document", live_document(false)}}));
    }
    fake::state().windows["popover"].visible = c.visible;
    // Drops what the preparing cycle sent, so the counts below belong to the second cycle alone.
    fake::state().events.clear();
    fake::state().tooltips.clear();
    poll_cycle(first);
    EXPECT_EQ(fake::state().events.size(), c.reached ? 1u : 0u);
    EXPECT_EQ(fake::state().tooltips.size(), c.reached ? 1u : 0u);
    // Checks the row's own premise: the same document twice must give equal statuses, or "nothing
    // changed" would not have been tested.
    EXPECT_EQ(shared().status.get() == before, c.same_answer);
  }
}

TEST_F(PollerTest, PowerNotifications) {
  struct Case {
    const char* name;
    Status before;
    json document;
    bool notify_power;
    std::vector<std::pair<std::string, std::string>> shown;
  };
  Status live_on = derive_status(live_document(true));
  Status stale_on = live_on;
  // The grid is on in this reading too, so the row using it shows that a stale reading is no
  // ground for announcing a change.
  stale_on.state = "stale";
  // A notification needs two live readings that differ in the grid, and the setting switched on. A
  // first reading has nothing to be compared with, so a grid that is already off at the start is
  // not announced.
  const Case cases[] = {
      {"grid goes off",
       live_on,
       live_document(false),
       true,
       {{"Grid is off", "Running on battery at 76%. About 4 h 15 min left."}}},
      {"grid comes back",
       derive_status(live_document(false)),
       live_document(true),
       true,
       {{"Grid is back", "Battery at 76%."}}},
      {"notifications off", live_on, live_document(false), false, {}},
      {"grid stays on", live_on, live_document(true), true, {}},
      {"from stale", stale_on, live_document(false), true, {}},
      {"first reading", placeholder_status("loading", "Zelto"), live_document(false), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(service_->set_scenario({{"document", c.document}}));
    // The cycle compares its new status with the stored one, so setting this chooses the change it
    // sees.
    shared().status.set(c.before);
    shared().settings.set(Settings{.asked_login_item = true, .notify_power = c.notify_power});
    fake::state().notifications.clear();
    bool first = false;
    poll_cycle(first);
    EXPECT_EQ(fake::state().notifications, c.shown);
  }
}

TEST_F(PollerTest, WelcomePromptOpensThePopover) {
  struct Case {
    const char* name;
    bool first;
    bool asked;
    const char* prev_state;
    json scenario;
    bool shown;
  };
  // An unanswered welcome opens the popover in the first cycle, even when the service is
  // unreachable, but not while signed out. After that it opens when a signed-out home becomes
  // readable. An answered welcome keeps it closed.
  const Case cases[] = {
      {"first cycle, unanswered",
       true,
       false,
       "loading",
       {{"document", live_document(true)}},
       true},
      {"first cycle, unreachable", true, false, "loading", {{"status", 500}}, true},
      {"first cycle, signed out", true, false, "loading", {{"status", 401}}, false},
      {"first cycle, answered", true, true, "loading", {{"document", live_document(true)}}, false},
      {"after signing in", false, false, "signed-out", {{"document", live_document(true)}}, true},
      {"later cycle", false, false, "live", {{"document", live_document(true)}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(service_->set_scenario(c.scenario));
    // A new window is hidden, so a popover opened by the row before cannot pass for this row's.
    fake::state().windows["popover"] = fake::Window{};
    Status prev = earlier_reading();
    prev.state = c.prev_state;
    shared().status.set(prev);
    shared().settings.set(Settings{.asked_login_item = c.asked});
    bool first = c.first;
    poll_cycle(first);
    // The cycle clears the flag itself. A caller passes the same variable each time and gets the
    // first-cycle actions once.
    EXPECT_FALSE(first);
    EXPECT_EQ(fake::state().windows["popover"].visible, c.shown);
  }
}

TEST_F(PollerTest, SignInPageOpensOnlyInTheFirstCycle) {
  ASSERT_FALSE(service_->set_scenario({{"status", 401}}));
  bool first = true;
  poll_cycle(first);
  ASSERT_TRUE(fake::state().windows.contains("dashboard"));
  EXPECT_EQ(fake::state().windows["dashboard"].url, service_->url("/dashboard/login"));
  EXPECT_FALSE(fake::state().windows["popover"].visible);

  // The window is removed so that a second opening would show. Left in place, it would look the
  // same either way.
  fake::state().windows.erase("dashboard");
  // The first call has set the flag to false, so this is a later cycle with the same 401.
  poll_cycle(first);
  EXPECT_FALSE(fake::state().windows.contains("dashboard")) << "later 401s do not open it";
}

TEST_F(PollerTest, IntervalFollowsThePopover) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const PollSchedule program;
  EXPECT_EQ(program.hidden, seconds(30));
  EXPECT_EQ(program.open, seconds(10));
  EXPECT_EQ(program.request_limit, seconds(20));
  // Intervals other than the program's own show that the result is taken from the schedule passed
  // in.
  const PollSchedule s{.hidden = milliseconds(300), .open = milliseconds(100)};
  EXPECT_EQ(poll_interval(s), milliseconds(300));
  fake::state().windows["popover"].visible = true;
  EXPECT_EQ(poll_interval(s), milliseconds(100));
  fake::state().windows["popover"].fail_visibility_query = true;
  // The popover still counts as visible in the fake, but the query fails, and the longer interval
  // is used. The same holds below with no window at all.
  EXPECT_EQ(poll_interval(s), milliseconds(300));
  fake::state().windows.clear();
  EXPECT_EQ(poll_interval(s), milliseconds(300));
}

}  // namespace
}  // namespace zelto
