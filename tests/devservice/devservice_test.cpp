// The stand-in service over real loopback sockets, driven as the program and the tests drive it.

#include "support/devservice.h"
#include "support/program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace zelto::testing;
using nlohmann::json;

// Whether `text` has `shape`, where '9' stands for any digit, 'f' for any lower-case hex digit and
// every other character for itself.
bool shaped(std::string_view text, std::string_view shape) {
  // Comparing the sizes first makes this a match of the whole text and keeps `shape[i]` in range
  // below. Neither a prefix nor a longer text passes.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // Since '9' and 'f' are wildcards, a shape cannot ask for a literal '9' or 'f'. With shape
    // "f9", "a7" and "07" match, while "A7" fails on the upper-case letter and "7a" on its second
    // character.
    const bool ok = shape[i] == '9'   ? digit
                    : shape[i] == 'f' ? digit || (c >= 'a' && c <= 'f')
                                      : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

// A shape for shaped(), not an id. The parentheses matter: they ask for 32 copies of 'f', where
// braces would make a string of two characters. Being a std::string, it can be joined into the
// longer cookie shape with +.
const std::string kSessionId(32, 'f');
// Fixed width with the largest unit first, so two stamps of this shape can be compared as text and
// come out in order of time. The demo test relies on that.
constexpr std::string_view kIsoUtc = "9999-99-99T99:99:99Z";

// Gives a whole header line, the form in which get() and http_get() take their headers.
std::string cookie_line(const std::string& session) {
  return "Cookie: zelto_session=" + session;
}

unsigned port_of(const std::string& url) {
  return static_cast<unsigned>(std::stoul(url.substr(url.rfind(':') + 1)));
}

// One client connection driven byte by byte, for requests that curl would not write.
struct RawConnection {
  // Owned by this object and closed by its destructor, so an instance must not be copied. -1
  // stands for no connection.
  int fd = -1;

  explicit RawConnection(unsigned port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval guard{60, 0};  // only stops a hung test
    // After the timeout recv() returns -1, which exchange() treats like a closed connection: it
    // gives back what it has, and the test fails on the content instead of hanging.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is not reported here. With `fd` back at -1 the destructor closes nothing a
    // second time and exchange() returns an empty string, which the caller's check on the answer
    // catches.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~RawConnection() {
    if (fd >= 0) close(fd);
  }

  // Sends `request` and reads one whole answer (head and Content-Length body).
  std::string exchange(const std::string& request) {
    // MSG_NOSIGNAL turns a connection closed by the service into an error return; without it
    // SIGPIPE would end the whole test program. A partial send counts as a failure and is not
    // resumed, which is enough for the short requests used here.
    if (fd < 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
      return {};
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
      // The answer may arrive in pieces of any size, so the end of the head is looked for again
      // after each read.
      const auto end = answer.find("\r\n\r\n");
      if (end != std::string::npos) {
        // The service writes the name in this case.
        const auto at = answer.find("\r\nContent-Length: ");
        // 18 is the length of "\r\nContent-Length: ", so the number starts right after it.
        // Requiring `at < end` keeps a similar text inside the body from being read as the header.
        // Without the header the body counts as empty.
        const std::size_t length =
            at != std::string::npos && at < end ? std::stoul(answer.substr(at + 18)) : 0;
        // Returns as soon as the body is complete (4 is the blank line's "\r\n\r\n"). Waiting for
        // the service to close would stall, because the connection stays open for the next
        // request.
        if (answer.size() >= end + 4 + length) return answer;
      }
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // Closed, failed or timed out: the caller gets whatever arrived, possibly nothing.
      if (n <= 0) return answer;
      answer.append(buffer, std::size_t(n));
    }
  }
};

// [[name, value], ...] as the log writes headers.
json header_list(const std::vector<std::pair<std::string, std::string>>& headers) {
  // A list of pairs, unlike a JSON object, keeps the order of the headers and repeated names, both
  // of which the log tests compare. Starting from an explicit array makes an empty list [] and not
  // null.
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back(json::array({name, value}));
  return list;
}

// Each test gets a service process of its own, so sessions, scenarios and the request log do not
// leak from one test to the next. A test that needs other options calls start() again, and the new
// service takes the place of the one SetUp() started.
class Service : public ::testing::Test {
 protected:
  // An ASSERT inside start() leaves that function alone. This wrapper passes the failure on, and
  // GoogleTest then skips the test body instead of running it without a service.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start({})); }

  // Returns void because the ASSERT macros need that. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop when it fails.
  void start(const std::vector<std::string>& args) {
    auto started = start_devservice(ZELTO_DEVSERVICE, args);
    ASSERT_TRUE(started) << started.error().message;
    service = std::move(started).value();
  }

  FetchResult get(const std::string& path, std::vector<std::string> headers = {}) const {
    return http_get(service.url(path), std::move(headers));
  }

  // nullopt sends no cookie at all, which is different from an empty session: "" would still send
  // "zelto_session=" with nothing after it.
  FetchResult overview(const std::optional<std::string>& session) const {
    if (!session) return get(std::string(kOverviewPath));
    return get(std::string(kOverviewPath), {cookie_line(*session)});
  }

  std::string signed_in() const {
    const auto session = service.sign_in();
    // EXPECT and not ASSERT, since this function returns a value. After a failure the test goes on
    // with an empty session and is already marked as failed.
    EXPECT_TRUE(session.has_value());
    return session.value_or("");
  }

  DevService service;
};

// --- sign-in and the overview --------------------------------------------------------------------

TEST_F(Service, OverviewNeedsASignedInSession) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
  };
  // In "cookie;" the semicolon is curl's notation for a header that is sent with an empty value.
  // With a colon and no value curl would leave the header out, and the case would repeat the first
  // one.
  const Case refused[] = {
      {"no cookie", {}},
      {"an empty cookie header", {"cookie;"}},
      {"a session the service never gave",
       {"Cookie: zelto_session=0123456789abcdef0123456789abcdef"}},
      {"the session under another name", {"Cookie: session=0123456789abcdef0123456789abcdef"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const auto r = get(std::string(kOverviewPath), c.headers);
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // With exceptions turned off, a body that is not JSON parses to a discarded value. It equals
    // nothing, so the comparison fails with a message rather than throwing out of the test.
    EXPECT_EQ(json::parse(r.body, nullptr, false), json({{"error", "unauthorized"}}));
  }

  const std::string session = signed_in();
  EXPECT_TRUE(shaped(session, kSessionId)) << session;
  // The cookie is found wherever it sits among others.
  const std::string lines[] = {
      "Cookie: zelto_session=" + session,
      "Cookie: theme=dark; zelto_session=" + session,
      "Cookie: zelto_session=" + session + "; theme=dark",
      "Cookie: a=1;zelto_session=" + session + " ;b=2",
      "Cookie: zelto_session=stale; zelto_session=" + session,
  };
  // The fourth line has no space after the first semicolon and one before the second, so the value
  // must be trimmed. The fifth puts a stale session first: a lookup that stops at the first
  // zelto_session would answer 401.
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    const auto r = get(std::string(kOverviewPath), {line});
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // Not const on purpose: operator[] on a mutable object adds a null for a missing member, so
    // the expectations below fail cleanly. On a const one, asking for a missing member is
    // undefined.
    json doc = json::parse(r.body, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.body;
    // A live home: an online inverter with a reading.
    EXPECT_EQ(doc["home"]["gridName"], "grid");
    EXPECT_EQ(doc["inverter"]["online"], true);
    EXPECT_TRUE(doc["inverter"]["reading"]["battery"]["soc"].is_number());
    EXPECT_EQ(doc["inverter"]["reading"]["grid"]["online"], true);
    EXPECT_TRUE(doc["inverter"]["derived"]["gridOnSince"].is_string());
  }
}

TEST_F(Service, SignInFormTakesOnlyTheRightCredentials) {
  const auto page = get("/dashboard/login");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  for (const char* part : {"<form id=\"login\" method=\"post\" action=\"/dashboard/login\"",
                           "name=\"email\"", "name=\"password\" type=\"password\"",
                           "id=\"sign-in\" type=\"submit\"", "demo@zelto.example", "solar-demo"}) {
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  }
  // The error element marks a refused attempt, so the page must not have it before one was made.
  // The loop over wrong bodies below looks for the same id.
  EXPECT_EQ(page.body.find("id=\"error\""), std::string::npos);
  // A control called "submit" would hide form.submit() from scripts that sign in.
  EXPECT_EQ(page.body.find("id=\"submit\""), std::string::npos);
  EXPECT_EQ(page.body.find("name=\"submit\""), std::string::npos);

  const auto post = [&](const std::string& body) {
    return http_send("POST", service.url("/dashboard/login"), body,
                     {"Content-Type: application/x-www-form-urlencoded"});
  };
  // Besides a wrong password and a wrong account, the list has each field left out, an empty body
  // and a broken percent escape. They must all end as an ordinary refusal, not as a server error.
  const std::string wrong[] = {
      form_encode({{"email", "demo@zelto.example"}, {"password", "solar-demo!"}}),
      form_encode({{"email", "other@zelto.example"}, {"password", "solar-demo"}}),
      form_encode({{"email", "demo@zelto.example"}}),
      form_encode({{"password", "solar-demo"}}),
      "",
      "email=demo%40zelto.example&password=%zz",
  };
  for (const auto& body : wrong) {
    SCOPED_TRACE(body);
    const auto r = post(body);
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    // A refused sign-in is still a 200 that shows the form again. What tells it from success is
    // the error element and the lack of a cookie, hence the checks that follow.
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.all("Set-Cookie").empty());
    EXPECT_NE(r.body.find("id=\"error\""), std::string::npos);
    EXPECT_NE(r.body.find("<form id=\"login\""), std::string::npos);
  }

  const auto right =
      post(form_encode({{"email", "demo@zelto.example"}, {"password", "solar-demo"}}));
  // 303 makes the browser fetch the dashboard with GET, so reloading that page does not post the
  // password again.
  EXPECT_EQ(right.status, 303);
  EXPECT_EQ(right.header("Location"), "/dashboard");
  const auto cookies = right.all("Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  // The fixed part of the cookie holds neither '9' nor 'f', so there each character stands for
  // itself. As shaped() compares the whole length, this also proves that no "; Secure" follows
  // over plain HTTP; the HTTPS test expects it.
  ASSERT_TRUE(
      shaped(cookies[0], "zelto_session=" + kSessionId + "; Path=/; HttpOnly; SameSite=Lax"))
      << cookies[0];
  // "zelto_session=" is 14 characters long and the id 32. The ASSERT above guarantees that both
  // are there before they are cut.
  const std::string first = cookies[0].substr(14, 32);
  EXPECT_EQ(overview(first).status, 200);

  // Every sign-in is a session of its own.
  const std::string again = signed_in();
  EXPECT_NE(again, first);
  EXPECT_EQ(overview(again).status, 200);
  EXPECT_EQ(overview(first).status, 200);
}

TEST_F(Service, AccountAndPasswordCanBeChosen) {
  // Replaces the default service from SetUp(); from here on `service` and get() refer to the new
  // process.
  ASSERT_NO_FATAL_FAILURE(start({"--account", "ann@home.example", "--password", "p <&> w"}));
  const auto page = get("/dashboard/login");
  EXPECT_NE(page.body.find("ann@home.example"), std::string::npos);
  // The login page shows the password as text, so its markup characters must come out escaped. The
  // same characters then go through form encoding at the sign-in below, which must bring them back
  // unchanged.
  EXPECT_NE(page.body.find("p &lt;&amp;&gt; w"), std::string::npos);
  EXPECT_EQ(page.body.find("solar-demo"), std::string::npos);
  // The chosen account replaces the demo one instead of being added to it. sign_in() gives nullopt
  // when it gets no session.
  EXPECT_EQ(service.sign_in(kDemoAccount, kDemoPassword), std::nullopt);
  const auto session = service.sign_in("ann@home.example", "p <&> w");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(overview(*session).status, 200);
}

TEST_F(Service, SigningOutEndsSessions) {
  const std::string first = signed_in();
  const std::string second = signed_in();

  // Signing out ends the session whose cookie comes with the request and leaves others alone:
  // `first` turns to 401 below while `second` still gets 200.
  const auto out = get("/dashboard/logout", {cookie_line(first)});
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.header("Location"), "/dashboard/login");
  const auto cleared = out.all("Set-Cookie");
  ASSERT_EQ(cleared.size(), 1u);
  // Max-Age=0 makes a browser drop the cookie. That alone would not end the session for a client
  // that kept the id, so the old id is tried again on the next line.
  EXPECT_TRUE(cleared[0].starts_with("zelto_session=; Path=/; Max-Age=0")) << cleared[0];
  EXPECT_EQ(overview(first).status, 401);
  EXPECT_EQ(overview(second).status, 200);

  // The control calls of DevService return an optional problem, so nullopt means success here and
  // in the tests below.
  ASSERT_EQ(service.sign_out_all(), std::nullopt);
  EXPECT_EQ(overview(second).status, 401);
  // The same ended session gets a redirect on a page but a 401 on the overview, since a person
  // needs the form and a program needs a status.
  EXPECT_EQ(get("/dashboard", {cookie_line(second)}).status, 302);
}

// --- dashboard pages -----------------------------------------------------------------------------

TEST_F(Service, DashboardPagesSendTheSignedOutToSignIn) {
  // The last path names no real page. The session is checked before the page is looked up, so a
  // signed-out client gets the redirect there too and not a 404.
  for (const char* path :
       {"/dashboard", "/dashboard/", "/dashboard/history", "/dashboard/any/page"}) {
    SCOPED_TRACE(path);
    for (const auto& headers :
         {std::vector<std::string>{}, std::vector<std::string>{"Cookie: zelto_session=nope"}}) {
      const auto r = get(path, headers);
      EXPECT_EQ(r.status, 302);
      EXPECT_EQ(r.header("Location"), "/dashboard/login");
    }
  }
}

TEST_F(Service, DashboardShowsTheHomeAndEveryKindOfLink) {
  const std::string session = signed_in();
  const std::string history = service.http_url + "/dashboard/history";
  const auto page = get("/dashboard", {cookie_line(session)});
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  const std::string links[] = {
      R"(id="same-origin" href="/dashboard/history")",
      R"(id="other-https" href="https://help.zelto.example/guide")",
      R"(id="mailto" href="mailto:support@zelto.example")",
      R"(id="plain-http" href="http://zelto-status.example/")",
      "id=\"new-window\" href=\"" + history + "\" target=\"_blank\"",
      "id=\"window-open\" type=\"button\" data-url=\"" + history + "\"",
      "window.open(",
      R"(id="sign-out" href="/dashboard/logout")",
  };
  // Each text ties an id to its target, so a link that is present but points elsewhere fails. It
  // also means that the order and spacing of the attributes in the page are part of what is
  // tested.
  for (const auto& link : links) EXPECT_NE(page.body.find(link), std::string::npos) << link;
  EXPECT_EQ(page.body.find("src=\"http"), std::string::npos);  // nothing loaded from elsewhere
  EXPECT_EQ(page.body.find("href=\"//"), std::string::npos);

  // The links name the listener as the client did.
  const std::string by_name = "http://localhost:" + std::to_string(port_of(service.http_url));
  const auto named = http_get(by_name + "/dashboard/", {cookie_line(session)});
  ASSERT_EQ(named.code, CURLE_OK) << named.error;
  EXPECT_NE(named.body.find("href=\"" + by_name + "/dashboard/history\" target=\"_blank\""),
            std::string::npos);

  const auto second = get("/dashboard/history", {cookie_line(session)});
  EXPECT_EQ(second.status, 200);
  EXPECT_NE(second.body.find("id=\"history\""), std::string::npos);
  EXPECT_NE(second.body.find(R"(id="back" href="/dashboard")"), std::string::npos);
}

TEST_F(Service, DashboardSummarisesTheScenariosHome) {
  const std::string session = signed_in();
  struct Case {
    json scenario;
    std::vector<std::string> shown;
  };
  // In the second row 480 and 900 stay in watts while 2500 becomes "2.5 kW", and 255 minutes
  // become 4 h 15 min (4 * 60 + 15). The two alerts show as ">2<", the count between two tags.
  // "{broken" has 7 characters, the size the page reports for a body it does not interpret.
  const Case cases[] = {
      {json::object(), {"64%", "Charging at 1.2 kW", "On"}},
      {{{"document",
         {{"home", {{"gridName", "generator"}}},
          {"alerts", {1, 2}},
          {"inverter",
           {{"reading",
             {{"battery", {{"soc", 41}, {"dischargePower", 480}}},
              {"pv", {{"power", 2500}}},
              {"load", {{"power", 900}}},
              {"grid", {{"online", false}}}}},
            {"derived",
             {{"runway", {{"minutes", 255}}}, {"gridOffSince", "2024-05-01T10:00:00Z"}}}}}}}},
       {"41%", "Discharging at 480 W · about 4 h 15 min left", "Generator", "Off",
        "since 1 May 2024, 10:00 UTC", "2.5 kW", "900 W", ">2<"}},
      {{{"document", {{"inverter", nullptr}}}}, {"No inverter is connected"}},
      {{{"document", {{"inverter", {{"online", false}}}}}}, {"The inverter is not answering"}},
      {{{"body", "{broken"}}, {"prepared body of 7 bytes"}},
  };
  // One session serves all rows, because setting a scenario changes the home that is shown and not
  // who is signed in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario.dump());
    ASSERT_EQ(service.set_scenario(c.scenario), std::nullopt);
    const auto page = get("/dashboard", {cookie_line(session)});
    ASSERT_EQ(page.status, 200);
    for (const auto& text : c.shown) EXPECT_NE(page.body.find(text), std::string::npos) << text;
  }
}

// --- scenarios -----------------------------------------------------------------------------------

TEST_F(Service, ScenarioShapesTheOverviewAnswer) {
  const std::string session = signed_in();
  struct Case {
    json scenario;
    bool with_session;
    long status;
    // Compared byte for byte, except in the 403 row, which sets neither a body nor a document.
    std::string body;
  };
  // A body given as text or base64 goes out as it is, even when it is not JSON or not valid UTF-8;
  // a document is written out compactly. "trailing" is added after either one, so "7" and "\n"
  // give "7\n". In the last row the missing session wins over the scenario's document.
  const Case cases[] = {
      {{{"document", {{"inverter", nullptr}}}}, true, 200, R"({"inverter":null})"},
      {{{"document", nullptr}}, true, 200, "null"},
      {{{"document", {1, 2}}}, true, 200, "[1,2]"},
      {{{"status", 500}, {"body", "oops"}}, true, 500, "oops"},
      {{{"status", 404}, {"document", {{"a", 1}}}}, true, 404, R"({"a":1})"},
      {{{"status", 403}}, true, 403, ""},  // body checked below: the default document
      {{{"body", "{not json"}}, true, 200, "{not json"},
      {{{"body_base64", "eyJhIjoi//4ifQ=="}}, true, 200, "{\"a\":\"\xFF\xFE\"}"},
      {{{"status", 204}, {"body", ""}}, true, 204, ""},
      {{{"document", {{"a", 1}}}, {"trailing", " {\"b\":2}"}}, true, 200, R"({"a":1} {"b":2})"},
      {{{"body", "7"}, {"trailing", "\n"}}, true, 200, "7\n"},
      {{{"require_session", false}, {"document", {{"open", true}}}},
       false,
       200,
       R"({"open":true})"},
      {{{"require_session", true}, {"document", {{"open", true}}}},
       false,
       401,
       R"({"error":"unauthorized"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario.dump());
    ASSERT_EQ(service.set_scenario(c.scenario), std::nullopt);
    const auto r = overview(c.with_session ? std::optional(session) : std::nullopt);
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.status, c.status);
    // The default document is too large to spell out here, so finding its "inverter" member is
    // taken as enough. contains() is false for a body that did not parse.
    if (c.status == 403) {
      EXPECT_TRUE(json::parse(r.body, nullptr, false).contains("inverter")) << r.body;
    } else {
      EXPECT_EQ(r.body, c.body);
    }
    // A 204 has no content, so no type is expected for it.
    if (c.status != 204) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
  }
}

TEST_F(Service, BadScenariosAreRefusedAndTheLastGoodOneStays) {
  // This scenario needs no session, so the last line of the test can read it back without signing
  // in. Its document is one the default home could not be mistaken for.
  ASSERT_EQ(service.set_scenario({{"require_session", false}, {"document", {{"good", 1}}}}),
            std::nullopt);
  // The rows cover text that is not JSON, a top level that is not an object, wrong types, numbers
  // out of range, base64 with foreign characters or without padding, members that exclude each
  // other, and a misspelt name. Refusing unknown names matters: otherwise "requireSession" would
  // be ignored and a test would run with a setting it did not ask for.
  const std::string bad[] = {
      "not json",
      "[]",
      R"({"status": "200"})",
      R"({"status": 99})",
      R"({"status": 200.5})",
      R"({"delay_ms": -1})",
      R"({"huge_mb": "big"})",
      R"({"body_base64": "!!!!"})",
      R"({"body_base64": "abc"})",
      R"({"body": "x", "body_base64": "eA=="})",
      R"({"body": "x", "document": {}})",
      R"({"demo": true, "document": {}})",
      R"({"cut_short": "yes"})",
      R"({"trickle_ms": -1})",
      R"({"reset_after": 1.5})",
      R"({"chunked": 1})",
      R"({"cut_short": true, "chunked": true})",
      R"({"requireSession": false})",
  };
  for (const auto& body : bad) {
    SCOPED_TRACE(body);
    // Sent by hand and not with set_scenario(), which takes a JSON value and so could not carry
    // text that is not JSON.
    const auto r = http_send("PUT", service.url("/_control/scenario"), body);
    EXPECT_EQ(r.status, 400);
    json error = json::parse(r.body, nullptr, false);
    EXPECT_TRUE(error.is_object() && error["error"].is_string()) << r.body;
  }
  EXPECT_EQ(overview(std::nullopt).body, R"({"good":1})");
}

TEST_F(Service, DelayedAnswerComesLateWithoutHoldingUpOthers) {
  ASSERT_EQ(service.set_scenario(
                {{"require_session", false}, {"delay_ms", 300}, {"document", {{"slow", true}}}}),
            std::nullopt);
  // Taken before the request goes out, so the measured time includes the whole delay. The check
  // has a lower bound and no upper one, so a slow machine cannot make it fail.
  const auto before = std::chrono::steady_clock::now();
  const auto late = overview(std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body, R"({"slow":true})");

  // An answer held for an hour: everything else goes on meanwhile.
  ASSERT_EQ(service.set_scenario({{"require_session", false}, {"delay_ms", 3'600'000}}),
            std::nullopt);
  // An empty log is what makes the wait below work: the next entry can come from nothing but the
  // held request.
  ASSERT_EQ(service.clear_requests(), std::nullopt);
  // Read here while the other thread may be writing it, so it must be atomic. `held` needs no such
  // care because it is read after the join.
  std::atomic<bool> held_done = false;
  FetchResult held;
  std::thread waiting([&] {
    held = http_get(service.url(std::string(kOverviewPath)));
    held_done = true;
  });
  // A request is logged when it arrives, not when it is answered. Waiting for the entry makes sure
  // that the service took the request under the one-hour scenario; otherwise the change below
  // could reach it first and it would be answered at once.
  EXPECT_TRUE(eventually([&] {
    json log = service.requests();
    return log.is_array() && !log.empty();
  }));
  ASSERT_EQ(service.set_scenario({{"require_session", false}, {"document", {{"quick", true}}}}),
            std::nullopt);
  EXPECT_EQ(get("/dashboard/login").status, 200);
  EXPECT_EQ(overview(std::nullopt).body, R"({"quick":true})");
  // The new scenario holds for requests that come after it. The one already waiting keeps its
  // hour, so it must still be open here.
  EXPECT_FALSE(held_done);

  // A paused answer does not keep the service from ending cleanly.
  EXPECT_EQ(service.stop(), 0);
  waiting.join();
  EXPECT_NE(held.code, CURLE_OK);
}

TEST_F(Service, RawFaultsBreakTheTransferAsIntended) {
  struct Case {
    json scenario;
    // What curl makes of each fault: CURLE_PARTIAL_FILE when the connection ends before
    // Content-Length is reached, CURLE_GOT_NOTHING when it ends without a single byte, and
    // CURLE_RECV_ERROR when it is reset. The status and body columns hold what had arrived by
    // then, with status 0 when there was no head.
    CURLcode code;
    long status;
    std::string body;
  };
  const Case cases[] = {
      // Every byte of the document arrives, but more were promised.
      {{{"cut_short", true}, {"document", {{"a", 1}}}}, CURLE_PARTIAL_FILE, 200, R"({"a":1})"},
      {{{"cut_short", true}, {"status", 503}, {"body", "{\"half"}},
       CURLE_PARTIAL_FILE,
       503,
       "{\"half"},
      {{{"close", true}}, CURLE_GOT_NOTHING, 0, ""},
      {{{"close", true}, {"delay_ms", 50}}, CURLE_GOT_NOTHING, 0, ""},
      // A reset after the head and three bytes of the body.
      {{{"reset_after", 3}, {"document", {{"a", 1}}}}, CURLE_RECV_ERROR, 200, R"({"a)"},
      // Written by hand but whole: in chunks, or spread over a moment.
      {{{"chunked", true}, {"document", {{"a", 1}}}}, CURLE_OK, 200, R"({"a":1})"},
      {{{"trickle_ms", 300}, {"status", 401}, {"body", "slow"}}, CURLE_OK, 401, "slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario.dump());
    json scenario = c.scenario;
    // Added to a copy, so the rows stay short and the trace above still shows a row as it is
    // written in the table.
    scenario["require_session"] = false;
    ASSERT_EQ(service.set_scenario(scenario), std::nullopt);
    const auto r = overview(std::nullopt);
    EXPECT_EQ(r.code, c.code) << r.error;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    // The service itself carries on.
    EXPECT_EQ(get("/dashboard/login").status, 200);
  }
}

TEST_F(Service, HugeDocumentIsTheSameDocumentOfThatSize) {
  const std::string session = signed_in();
  // Fetched before the scenario changes, to have the default document at its normal size for the
  // comparison.
  const json plain = json::parse(overview(session).body);
  ASSERT_EQ(service.set_scenario({{"huge_mb", 8}}), std::nullopt);
  const auto r = overview(session);
  ASSERT_EQ(r.code, CURLE_OK) << r.error;
  EXPECT_EQ(r.status, 200);
  // The size is exact, not a minimum: 8 * 1024 * 1024 = 8388608 bytes with the padding and the
  // JSON around it included.
  EXPECT_EQ(r.body.size(), 8u * 1024 * 1024);
  json huge = json::parse(r.body, nullptr, false);
  ASSERT_TRUE(huge.is_object());
  // An object reaches the size through this one extra member. With it removed, the rest must equal
  // the plain document, so a client that ignores unknown members sees the same home.
  huge.erase("_padding");
  EXPECT_EQ(huge, plain);

  // A document that is not an object grows by whitespace, still one JSON value.
  ASSERT_EQ(service.set_scenario({{"huge_mb", 0.5}, {"document", {1, 2}}}), std::nullopt);
  const auto array = overview(session);
  // Fractions are allowed: half a megabyte is 512 * 1024 = 524288 bytes.
  EXPECT_EQ(array.body.size(), 512u * 1024);
  EXPECT_EQ(json::parse(array.body, nullptr, false), json({1, 2}));
}

// --- the request log -----------------------------------------------------------------------------

TEST_F(Service, LogKeepsRequestsAndHeadersAsTheyArrived) {
  ASSERT_EQ(service.clear_requests(), std::nullopt);
  const std::string host = "127.0.0.1:" + std::to_string(port_of(service.http_url));
  get("/dashboard/login", {"User-Agent: first"});
  get(std::string(kOverviewPath) + "?x=1&y=%20z",
      {"X-First: 1", "accept: application/json", "cookie;", "User-Agent: zelto-test", "X-Twice: a",
       "X-Twice: b", "X-Spaced:   inner  space  "});
  ASSERT_EQ(service.set_scenario(json::object()), std::nullopt);  // control: not logged
  http_send("POST", service.url("/dashboard/login"), "email=a",
            {"User-Agent: third", "Content-Type: application/x-www-form-urlencoded"});

  json log = service.requests();
  ASSERT_TRUE(log.is_array());
  ASSERT_EQ(log.size(), 3u) << log.dump(1);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["path"], "/dashboard/login");
  EXPECT_EQ(log[0]["query"], "");
  // Header names keep their case, repeated ones stay separate and in order, and the query stays
  // undecoded ("%20"). Of the spaces in X-Spaced those around the value are gone, as HTTP does not
  // count them as part of it, while the two inside remain.
  const json expected = {
      {"method", "GET"},
      {"path", "/dashboard/api/zelto/overview"},
      {"query", "x=1&y=%20z"},
      {"headers", header_list({{"Host", host},
                               {"X-First", "1"},
                               {"accept", "application/json"},
                               {"cookie", ""},
                               {"User-Agent", "zelto-test"},
                               {"X-Twice", "a"},
                               {"X-Twice", "b"},
                               {"X-Spaced", "inner  space"}})},
      {"scheme", "http"},
  };
  // A copy, because the two members that differ from run to run are checked by themselves and then
  // erased, so that the rest can be compared exactly.
  json second = log[1];
  // Which connection (numbered from 1) and when, in milliseconds since the service started.
  EXPECT_TRUE(second["connection"].is_number_unsigned() && second["connection"] > 0) << second;
  EXPECT_TRUE(second["ms"].is_number_integer() && second["ms"] >= log[0]["ms"]) << second;
  EXPECT_LE(second["ms"], log[2]["ms"]);
  second.erase("connection");
  second.erase("ms");
  EXPECT_EQ(second, expected) << log[1].dump(1);
  EXPECT_EQ(log[2]["method"], "POST");
  // Only one header is looked for, since the request comes from http_send() and its full list is
  // not what this test is about.
  json& third = log[2]["headers"];
  EXPECT_NE(std::find(third.begin(), third.end(), json::array({"User-Agent", "third"})),
            third.end())
      << third.dump();

  ASSERT_EQ(service.clear_requests(), std::nullopt);
  EXPECT_EQ(service.requests(), json::array());
}

TEST_F(Service, LogFollowsRequestsThatShareAConnection) {
  ASSERT_EQ(service.clear_requests(), std::nullopt);
  // One connection: a body by length, a chunked body with a trailer, then a plain request; each
  // head must be read past the body before it.
  RawConnection connection(port_of(service.http_url));
  // The first body, "email=a&password=b", is 18 bytes long. The second comes as chunks of 5 and 3
  // bytes, "email" and "=b&", the latter with an extension after its size; the zero chunk is
  // followed by a trailer and a blank line. If any of these bytes were left unread, the next
  // request would start in the middle of them.
  const std::string requests[] = {
      "POST /dashboard/login HTTP/1.1\r\nHost: one\r\nContent-Length: 18\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n\r\nemail=a&password=b",
      "POST /dashboard/login?two HTTP/1.1\r\nHost: two\r\nTransfer-Encoding: chunked\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nX-Order: 2\r\n\r\n"
      "5\r\nemail\r\n3;note=x\r\n=b&\r\n0\r\nX-Trailer: t\r\n\r\n",
      "GET /dashboard/history HTTP/1.1\r\nhost: three\r\nX-Order: 3\r\n\r\n",
  };
  // exchange() returns after a whole answer, so each request is sent once the one before it is
  // finished; the requests are not pipelined.
  for (const auto& request : requests) {
    const std::string answer = connection.exchange(request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << answer.substr(0, 200);
  }

  json log = service.requests();
  ASSERT_TRUE(log.is_array());
  ASSERT_EQ(log.size(), 3u) << log.dump(1);
  EXPECT_EQ(log[1]["connection"], log[0]["connection"]);
  EXPECT_EQ(log[2]["connection"], log[0]["connection"]);
  EXPECT_EQ(log[0]["headers"],
            header_list({{"Host", "one"},
                         {"Content-Length", "18"},
                         {"Content-Type", "application/x-www-form-urlencoded"}}));
  EXPECT_EQ(log[1]["query"], "two");
  // X-Trailer is absent: what follows the last chunk does not count among the headers of the head.
  EXPECT_EQ(log[1]["headers"], header_list({{"Host", "two"},
                                            {"Transfer-Encoding", "chunked"},
                                            {"Content-Type", "application/x-www-form-urlencoded"},
                                            {"X-Order", "2"}}));
  EXPECT_EQ(log[2]["path"], "/dashboard/history");
  EXPECT_EQ(log[2]["headers"], header_list({{"host", "three"}, {"X-Order", "3"}}));
}

TEST_F(Service, LogFileGetsEveryRequestAtOnce) {
  const TempDir dir = make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  const std::string file = (dir.path / "requests.jsonl").string();
  ASSERT_NO_FATAL_FAILURE(start({"--log", file}));
  get("/dashboard/login");
  // A control request between the two logged ones: the file must leave it out as the log does,
  // hence two lines and not three.
  ASSERT_EQ(service.set_scenario(json::object()), std::nullopt);
  get(std::string(kOverviewPath), {"cookie;"});

  // Read while the service still runs: each line is written out as it happens.
  std::ifstream in(file);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(json::parse(line, nullptr, false));
  json log = service.requests();
  ASSERT_EQ(lines.size(), 2u);
  // The file and the control interface must agree on whole entries, connection number and time
  // included.
  EXPECT_EQ(json(lines), log);
}

// --- HTTPS ---------------------------------------------------------------------------------------

class Https : public Service {
 protected:
  // Runs once for the suite, so the certificates are made once and shared by its tests. A failure
  // is kept in `problem`, which SetUp() checks, so each test reports the reason instead of failing
  // later on an empty file name.
  static void SetUpTestSuite() {
    // Held by pointer so that the folder with the key files lives until TearDownTestSuite()
    // deletes it, after the last test that needs them.
    dir = new TempDir(make_temp_dir());
    auto made = make_test_certificate(dir->path);
    if (!made) {
      problem = made.error().message;
    } else {
      certificate = made.value();
    }
    auto wrong = make_wrong_host_certificate(dir->path);
    if (!wrong) {
      problem = wrong.error().message;
    } else {
      wrong_host = wrong.value();
    }
  }
  static void TearDownTestSuite() { delete dir; }

  // Does not call Service::SetUp(), which would start a service without TLS first. Port 0 asks for
  // a free port, and the one chosen is read from `https_url`. The plain HTTP listener runs as
  // well, so get() and the control calls keep working.
  void SetUp() override {
    ASSERT_EQ(problem, "");
    ASSERT_NO_FATAL_FAILURE(start(
        {"--https-port", "0", "--cert", certificate.cert_file, "--key", certificate.key_file}));
  }

  // Trusts the suite's certificate for this request. Without that third argument the verification
  // fails, as the first test shows.
  FetchResult secure(const std::string& url, std::vector<std::string> headers = {}) const {
    return http_get(url, std::move(headers), certificate.cert_file);
  }

  static inline TempDir* dir = nullptr;
  static inline std::string problem;
  static inline TestCertificate certificate;
  static inline TestCertificate wrong_host;
};

TEST_F(Https, ServesTheServiceOverTls) {
  ASSERT_TRUE(service.https_url.starts_with("https://127.0.0.1:")) << service.https_url;
  const unsigned port = port_of(service.https_url);
  ASSERT_EQ(service.clear_requests(), std::nullopt);
  // The certificate must cover both the address and the name, since curl checks the host it was
  // asked for.
  for (const std::string& base : {service.https_url, "https://localhost:" + std::to_string(port)}) {
    SCOPED_TRACE(base);
    const auto r = secure(base + "/dashboard/login");
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.status, 200);
  }
  // Real TLS with this certificate: the system's store does not know it.
  EXPECT_EQ(http_get(service.https_url + "/dashboard/login").code, CURLE_PEER_FAILED_VERIFICATION);

  json log = service.requests();
  ASSERT_TRUE(log.is_array());
  // Two entries for three attempts: the client that refused the certificate broke off during the
  // handshake and sent no request.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["scheme"], "https");
  EXPECT_EQ(log[0]["headers"][0], json({"Host", "127.0.0.1:" + std::to_string(port)}));
  EXPECT_EQ(log[1]["headers"][0], json({"Host", "localhost:" + std::to_string(port)}));

  // The session cookie is marked Secure, and it opens the overview and the dashboard.
  const auto signin = http_send(
      "POST", service.https_url + "/dashboard/login",
      form_encode({{"email", std::string(kDemoAccount)}, {"password", std::string(kDemoPassword)}}),
      {}, certificate.cert_file);
  EXPECT_EQ(signin.status, 303);
  ASSERT_EQ(signin.all("Set-Cookie").size(), 1u);
  EXPECT_TRUE(signin.all("Set-Cookie")[0].ends_with("; HttpOnly; SameSite=Lax; Secure"));
  const auto session = service.sign_in(kDemoAccount, kDemoPassword, service.https_url);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(secure(service.https_url + std::string(kOverviewPath), {cookie_line(*session)}).status,
            200);
  const auto page = secure(service.https_url + "/dashboard", {cookie_line(*session)});
  EXPECT_NE(
      page.body.find("href=\"" + service.https_url + "/dashboard/history\" target=\"_blank\""),
      std::string::npos);
}

TEST_F(Https, RawFaultsWorkOverTls) {
  const std::string url = service.https_url + std::string(kOverviewPath);
  // The three scenarios follow the plain HTTP table: no answer at all, a body shorter than
  // promised, and a mere delay, which must still end in a whole answer. Closing and cutting short
  // must work below the TLS layer's data as they do on a bare socket.
  ASSERT_EQ(service.set_scenario({{"require_session", false}, {"close", true}}), std::nullopt);
  EXPECT_EQ(secure(url).code, CURLE_GOT_NOTHING);
  ASSERT_EQ(service.set_scenario({{"require_session", false}, {"cut_short", true}}), std::nullopt);
  EXPECT_EQ(secure(url).code, CURLE_PARTIAL_FILE);
  ASSERT_EQ(service.set_scenario({{"require_session", false}, {"delay_ms", 20}}), std::nullopt);
  EXPECT_EQ(secure(url).status, 200);
}

TEST_F(Https, CertificateForAnotherHostIsRefused) {
  ASSERT_NO_FATAL_FAILURE(
      start({"--https-port", "0", "--cert", wrong_host.cert_file, "--key", wrong_host.key_file}));
  // The service's own certificate is passed as trusted, so the one thing left to fail on is the
  // host name. With the usual trust store the test would pass for the wrong reason.
  const auto r = http_get(service.https_url + "/dashboard/login", {}, wrong_host.cert_file);
  EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION) << r.error;
  // The refused handshake leaves the service serving.
  EXPECT_EQ(get("/dashboard/login").status, 200);
}

// --- the demo ------------------------------------------------------------------------------------

TEST_F(Service, DemoHomeDriftsAndItsGridGoesOffAndBack) {
  ASSERT_NO_FATAL_FAILURE(start({"--demo", "--grid-period", "0.5"}));
  const std::string session = signed_in();

  std::vector<json> docs;
  // Three changes enclose two complete stretches, one with the grid on and one with it off,
  // whichever state the demo starts in. The first document sets `grid` without counting.
  int flips = 0;
  std::optional<bool> grid;
  const bool seen = eventually([&] {
    const auto r = overview(session);
    json doc = json::parse(r.body, nullptr, false);
    if (r.status != 200 || !doc.is_object()) {
      ADD_FAILURE() << r.status << " " << r.body;
      // Returning true ends the polling at once; the test fails through ADD_FAILURE. An ASSERT
      // cannot be used here because the lambda returns a value.
      return true;
    }
    const bool on = doc["inverter"]["reading"]["grid"]["online"].get<bool>();
    if (grid && *grid != on) ++flips;
    grid = on;
    docs.push_back(doc);
    return flips >= 3;
  });
  ASSERT_TRUE(seen);

  for (std::size_t i = 0; i < docs.size(); ++i) {
    json& doc = docs[i];
    SCOPED_TRACE(doc.dump());
    json& reading = doc["inverter"]["reading"];
    json& derived = doc["inverter"]["derived"];
    const bool on = reading["grid"]["online"].get<bool>();
    EXPECT_EQ(doc["home"]["gridName"], "grid");
    EXPECT_EQ(doc["inverter"]["online"], true);
    const double soc = derived["battery"]["soc"].get<double>();
    EXPECT_GT(soc, 0);
    EXPECT_LT(soc, 100);
    const double charge = reading["battery"]["chargePower"].get<double>();
    const double discharge = reading["battery"]["dischargePower"].get<double>();
    EXPECT_GE(derived["runway"]["minutes"].get<double>(), 0);
    // The stamp's name depends on the state of the grid, and exactly one of the two may be
    // present.
    const char* since = on ? "gridOnSince" : "gridOffSince";
    const char* other = on ? "gridOffSince" : "gridOnSince";
    ASSERT_TRUE(derived[since].is_string());
    EXPECT_TRUE(shaped(derived[since].get<std::string>(), kIsoUtc));
    EXPECT_FALSE(derived.contains(other));
    EXPECT_TRUE(shaped(reading["at"].get<std::string>(), kIsoUtc));
    if (on) {  // charging from the grid
      // Charge and discharge are separate readings, so their difference is the net flow: positive
      // into the battery, negative out of it. The margin of 10 on either side keeps a battery that
      // is almost idle from passing for either state.
      EXPECT_GT(charge - discharge, 10);
      EXPECT_TRUE(doc["alerts"].empty());
    } else {  // running on the battery
      EXPECT_LT(charge - discharge, -10);
      EXPECT_FALSE(doc["alerts"].empty());
    }
    if (i > 0) {
      json& before = docs[i - 1];
      json& then = before["inverter"]["derived"];
      // The same stamp under the same name means that both documents belong to one stretch.
      if (then.contains(since) && then[since] == derived[since]) {
        // Within one stretch the battery only fills, or only drains.
        const double was = then["battery"]["soc"].get<double>();
        if (on) {
          // Equal is allowed, as two polls can come so close together that the charge has not
          // moved between them.
          EXPECT_GE(soc, was);
        } else {
          EXPECT_LE(soc, was);
        }
      } else {
        // After a flip the earlier document has its stamp under the other name. Stamps of this
        // shape sort by time as text, and equal ones are accepted because they hold whole seconds,
        // so a short stretch can start in the second in which the last one did.
        EXPECT_GE(derived[since].get<std::string>(),
                  then[on ? "gridOffSince" : "gridOnSince"].get<std::string>());
      }
    }
  }
  // The readings move, not only the grid.
  std::set<double> loads;
  for (auto& doc : docs) loads.insert(doc["inverter"]["reading"]["load"]["power"].get<double>());
  EXPECT_GT(loads.size(), 1u);
}

// --- the command line ----------------------------------------------------------------------------

TEST(CommandLine, RefusesWhatItCannotUse) {
  const TempDir dir = make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  const std::string not_json = (dir.path / "not.json").string();
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before the program is started to read it.
  std::ofstream(not_json) << "{";
  const std::string bad_member = (dir.path / "bad.json").string();
  std::ofstream(bad_member) << R"({"status": "x"})";
  const std::string missing = (dir.path / "missing.pem").string();

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  // Exit code 2 stands for a command line that makes no sense in itself, 1 for one that is well
  // formed but names something that cannot be used. 65536 is one above the highest port. The two
  // scenario files differ in kind: one is not JSON, the other is JSON with a member of the wrong
  // type.
  const Case cases[] = {
      {{"--http-port", "x"}, 2, "--http-port needs a port"},
      {{"--http-port", "65536"}, 2, "--http-port needs a port"},
      {{"--http-port"}, 2, "--http-port needs a port"},
      {{"--https-port", "0"}, 2, "--https-port needs --cert and --key"},
      {{"--cert", missing}, 2, "--cert and --key go together"},
      {{"--demo", "--scenario", not_json}, 2, "exclude each other"},
      {{"--grid-period", "0"}, 2, "--grid-period needs"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--scenario", missing}, 1, "cannot read the scenario"},
      {{"--scenario", not_json}, 1, "is not JSON"},
      {{"--scenario", bad_member}, 1, "\"status\" must be"},
      {{"--cert", missing, "--key", missing}, 1, "cannot load the certificate"},
      {{"--log", (dir.path / "no" / "such" / "folder").string()}, 1, "cannot open the log"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {ZELTO_DEVSERVICE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult run = run_process(argv);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The program must find the problem before it announces itself, or whoever waits for that word
    // would take it for running.
    EXPECT_EQ(run.out.find("ready"), std::string::npos);
  }
}

TEST(CommandLine, TakenPortIsAnError) {
  // Must stay in scope until the second process has ended, since this service is what occupies the
  // port.
  auto first = start_devservice(ZELTO_DEVSERVICE, {});
  ASSERT_TRUE(first) << first.error().message;
  const std::string port = std::to_string(port_of(first.value().http_url));
  const ProcessResult run = run_process({ZELTO_DEVSERVICE, "--http-port", port});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << run.err;
}

TEST(CommandLine, ScenarioFileSetsTheFirstAnswerAndTermEndsWithZero) {
  const TempDir dir = make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  const std::string file = (dir.path / "scenario.json").string();
  std::ofstream(file) << R"({"require_session": false, "document": {"from": "file"}})";
  auto started = start_devservice(ZELTO_DEVSERVICE, {"--scenario", file});
  ASSERT_TRUE(started) << started.error().message;
  DevService& service = started.value();
  EXPECT_TRUE(service.https_url.empty());
  // No scenario was set over the control interface and no cookie is sent, so both the document and
  // the open access can come from nowhere but the file.
  EXPECT_EQ(http_get(service.url(std::string(kOverviewPath))).body, R"({"from":"file"})");
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace
