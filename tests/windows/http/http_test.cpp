// The Windows HTTP client against the stand-in service on loopback. The service is a Linux
// program: tests/windows/with-devservice starts it and names it in the environment; this test
// changes its scenario and reads its request log over a plain socket of its own, so that what it
// checks does not pass through the client under test.

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <wincrypt.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/http.h"

namespace zelto {
namespace {

using nlohmann::json;

constexpr std::size_t kCap = 1024 * 1024;
constexpr std::string_view kOverview = "/dashboard/api/zelto/overview";

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct Reply {
  int status = 0;  // 0: no answer
  std::string body;
};

// One HTTP/1.0 exchange on a socket of its own: the service answers it whole and closes.
Reply exchange(const std::string& base, const std::string& method, const std::string& path,
               const std::string& body = {}) {
  const std::string authority = base.substr(base.find("//") + 2);
  const std::string host = authority.substr(0, authority.rfind(':'));
  const std::string port = authority.substr(authority.rfind(':') + 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return {};
  const SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool connected =
      s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  freeaddrinfo(found);
  Reply reply;
  if (connected) {
    const std::string out =
        method + " " + path + " HTTP/1.0\r\nHost: " + authority +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    std::string in;
    if (send(s, out.data(), static_cast<int>(out.size()), 0) == static_cast<int>(out.size())) {
      char buffer[16384];
      for (int n; (n = recv(s, buffer, sizeof(buffer), 0)) > 0;) {
        in.append(buffer, static_cast<std::size_t>(n));
      }
    }
    const auto end = in.find("\r\n\r\n");
    if (in.starts_with("HTTP/") && end != std::string::npos) {
      reply.status = std::atoi(in.c_str() + in.find(' ') + 1);
      reply.body = in.substr(end + 4);
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  return reply;
}

// Adds the certificate in `pem_file` to the current user's trusted roots, or takes it out.
bool change_root(const std::string& pem_file, bool add) {
  std::ifstream in(pem_file, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), {});
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return false;
  }
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return false;
  PCCERT_CONTEXT cert = nullptr;
  bool ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, &cert);
  if (ok && !add) ok = CertDeleteCertificateFromStore(cert);  // frees `cert`
  if (ok && add) CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  return ok;
}

// Runs this program again to change the roots: the chain engine reads them once a process, and
// opening the store for the first time already starts it (wine checks the host's roots as it
// brings them in), so a change made here would not be seen by this process's handshakes.
bool change_root_elsewhere(const std::string& pem_file, bool add) {
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return false;
  std::wstring line = L"\"" + std::wstring(self) + L"\" " +
                      (add ? L"--add-root" : L"--remove-root") + L" \"" +
                      std::wstring(pem_file.begin(), pem_file.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code == 0;
}

// The certificate in `pem_file` trusted as a root of the current user while this lives. (Windows
// itself would ask the user to confirm each change; wine does not.)
class TrustedRoot {
 public:
  explicit TrustedRoot(std::string pem_file)
      : file_(std::move(pem_file)), ok_(change_root_elsewhere(file_, true)) {}
  ~TrustedRoot() {
    if (ok_) change_root_elsewhere(file_, false);
  }
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string file_;
  bool ok_;
};

// One client with a short limit for the whole binary, as the program has one; each test sets the
// service's scenario. A slow case takes twice the limit.
class WinHttpTest : public ::testing::Test {
 protected:
  static constexpr auto kLimit = std::chrono::seconds(3);
  static constexpr int kSlow = 6000;  // ms

  static void SetUpTestSuite() {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    base_ = env("ZELTO_TEST_HTTP_URL");
    ASSERT_FALSE(base_.empty()) << "run under tests/windows/with-devservice";
    auto built = build_http_client(kLimit);
    ASSERT_TRUE(built) << built.error().message;
    client_ = new std::shared_ptr<HttpClient>(std::move(built).value());
  }
  static void TearDownTestSuite() {
    delete client_;
    WSACleanup();
  }

  void SetUp() override {
    set_scenario(json::object());
    ASSERT_EQ(exchange(base_, "DELETE", "/_control/requests").status, 204);
  }

  // Answers without a session unless the scenario says otherwise.
  static void set_scenario(json scenario) {
    if (!scenario.contains("require_session")) scenario["require_session"] = false;
    const Reply reply = exchange(base_, "PUT", "/_control/scenario", scenario.dump());
    ASSERT_EQ(reply.status, 204) << reply.body;
  }

  static json requests() {
    const Reply reply = exchange(base_, "GET", "/_control/requests");
    return reply.status == 200 ? json::parse(reply.body, nullptr, false) : json();
  }

  // What the service wrote of the body of the last answer, once it stopped writing.
  static std::uint64_t body_bytes_sent() {
    std::uint64_t sent = 0;
    for (int settled = 0; settled < 3;) {
      Sleep(100);
      const json log = requests();
      const std::uint64_t now = log.empty() ? 0 : log.back().value("sent", std::uint64_t{0});
      settled = now == sent ? settled + 1 : 0;
      sent = now;
    }
    return sent;
  }

  static HttpResult get(const std::string& url, const std::vector<HttpHeader>& headers = {}) {
    return http_get(**client_, url, headers, kCap);
  }
  // Through a client with the program's own limit, for tests that are not about time: the first
  // TLS handshake under wine can take a second or more.
  static HttpResult get_unhurried(const std::string& url) {
    static const auto client = build_http_client(std::chrono::seconds(20));
    if (!client) return fail(client.error().message);
    return http_get(**client, url, {}, kCap);
  }
  static HttpResult get_overview() { return get(base_ + std::string(kOverview)); }

  static std::string base_;
  static std::shared_ptr<HttpClient>* client_;
};
std::string WinHttpTest::base_;
std::shared_ptr<HttpClient>* WinHttpTest::client_ = nullptr;

TEST_F(WinHttpTest, EveryAnswer) {
  enum Expect { body, no_body, failed };
  struct Case {
    const char* name;
    json scenario;
    Expect expect;
    long status;
    std::optional<std::string> exact = std::nullopt;  // the body, when it is known
  };
  const json doc = {{"a", 1}};
  const Case cases[] = {
      {"200 with a body", {{"body", "{\"a\": 1}"}}, body, 200, "{\"a\": 1}"},
      {"empty 200", {{"body", ""}}, body, 200, ""},
      {"no content", {{"status", 204}, {"body", ""}}, body, 204, ""},
      {"sent in chunks", {{"body", "[1, 2, 3]"}, {"chunked", true}}, body, 200, "[1, 2, 3]"},
      {"exactly at the size limit", {{"huge_mb", 1}}, body, 200},
      {"a byte over the size limit", {{"huge_mb", (kCap + 1.0) / kCap}}, no_body, 200},
      {"far over the size limit", {{"huge_mb", 24}}, no_body, 200},
      {"far over the size limit, no length given",
       {{"huge_mb", 24}, {"chunked", true}},
       no_body,
       200},
      {"body slower than the time limit", {{"trickle_ms", kSlow}}, no_body, 200},
      {"cut short", {{"cut_short", true}}, no_body, 200},
      {"reset mid-body", {{"reset_after", 100}}, no_body, 200},
      {"answer slower than the time limit", {{"delay_ms", kSlow}}, failed, 0},
      {"connection closed unanswered", {{"close", true}}, failed, 0},
      // The status code decides before the body, which is left unread.
      {"unauthorized", {{"status", 401}, {"require_session", true}}, no_body, 401},
      {"unauthorized, body cut short",
       {{"status", 401}, {"body", "{}"}, {"cut_short", true}},
       no_body,
       401},
      {"unauthorized, reset mid-body",
       {{"status", 401}, {"body", "{\"error\": \"unauthorized\"}"}, {"reset_after", 5}},
       no_body,
       401},
      {"unauthorized, body slower than the time limit",
       {{"status", 401}, {"body", "{}"}, {"trickle_ms", 25000}},
       no_body,
       401},
      {"server error, far over the size limit",
       {{"status", 500}, {"huge_mb", 24}, {"chunked", true}},
       no_body,
       500},
      {"redirect", {{"status", 302}}, no_body, 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_scenario(c.scenario);
    const HttpResult got = get_overview();
    if (c.expect == failed) {
      EXPECT_FALSE(got) << "status " << got->status;
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->body.has_value(), c.expect == body);
    if (!got->body) continue;
    if (c.exact) {
      EXPECT_EQ(*got->body, *c.exact);
    } else {
      EXPECT_EQ(got->body->size(), kCap);
    }
  }
}

TEST_F(WinHttpTest, ReadsNoFurtherThanTheSizeLimit) {
  // A declared length over the limit is refused before any of the body is read; the service
  // writes it slowly, so what it got out shows how far the client read: a client that read up to
  // the size limit would get there in about ten seconds, within its time limit.
  set_scenario({{"huge_mb", 64}, {"trickle_ms", 600000}});
  const HttpResult declared = get_unhurried(base_ + std::string(kOverview));
  ASSERT_TRUE(declared) << declared.error().message;
  EXPECT_FALSE(declared->body);
  EXPECT_LT(body_bytes_sent(), kCap / 2);

  // Without a length the transfer ends once the limit is passed: the service gets out the limit
  // and what the sockets' buffers hold, not the whole body.
  ASSERT_EQ(exchange(base_, "DELETE", "/_control/requests").status, 204);
  set_scenario({{"huge_mb", 256}, {"chunked", true}});
  const HttpResult chunked = get_overview();
  ASSERT_TRUE(chunked) << chunked.error().message;
  EXPECT_FALSE(chunked->body);
  EXPECT_LT(body_bytes_sent(), 32 * kCap);
}

TEST_F(WinHttpTest, RedirectsAreNotFollowed) {
  // Signed out, the dashboard sends the client to its sign-in page.
  const HttpResult got = get(base_ + "/dashboard");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 302);
  EXPECT_FALSE(got->body);
  const json log = requests();
  ASSERT_EQ(log.size(), 1u) << log.dump();
  EXPECT_EQ(log[0]["path"], "/dashboard");
}

TEST_F(WinHttpTest, RequestAsSent) {
  const auto got = get(base_ + std::string(kOverview),
                       {{"accept", "application/json"}, {"cookie", ""}, {"x-note", "café"}});
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(get_overview());
  const json log = requests();
  ASSERT_EQ(log.size(), 2u) << log.dump();
  const json& first = log[0];
  EXPECT_EQ(first["method"], "GET");
  EXPECT_EQ(first["path"], kOverview);
  std::vector<std::string> names;
  json agent, cookie, note;
  for (const auto& h : first["headers"]) {
    const std::string name = h[0];
    names.push_back(name);
    if (name == "User-Agent") agent = h[1];
    if (name == "cookie") cookie = h[1];
    if (name == "x-note") note = h[1];
  }
  const auto accept = std::find(names.begin(), names.end(), "accept");
  ASSERT_NE(accept, names.end()) << first.dump();
  ASSERT_GE(names.end() - accept, 3);
  EXPECT_EQ(*(accept + 1), "cookie") << "in the given order";
  EXPECT_EQ(*(accept + 2), "x-note");
  EXPECT_LT(std::find(names.begin(), names.end(), "User-Agent"), accept)
      << "after the client's own";
  EXPECT_EQ(std::count(names.begin(), names.end(), "cookie"), 1) << "no cookie of its own";
  EXPECT_EQ(cookie, "") << "an empty value is still sent";
  EXPECT_EQ(note, "café");
  EXPECT_EQ(agent, "ZeltoDesktop/" ZELTO_VERSION);
}

// The path and query go out as the URL writes them: already percent-encoded, a doubled slash kept,
// the fragment left behind.
TEST_F(WinHttpTest, TargetAsWritten) {
  const struct {
    std::string url_tail, path, query;
  } cases[] = {
      {std::string(kOverview) + "?a=1%20b#fragment", std::string(kOverview), "a=1%20b"},
      {"/" + std::string(kOverview), "/" + std::string(kOverview), ""},
      {"/pre%20fix/x?y=%C3%A9&z", "/pre%20fix/x", "y=%C3%A9&z"},
      {"", "/", ""},
  };
  for (const auto& c : cases) ASSERT_TRUE(get(base_ + c.url_tail)) << c.url_tail;
  const json log = requests();
  ASSERT_EQ(log.size(), std::size(cases)) << log.dump();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url_tail);
    EXPECT_EQ(log[i]["path"], cases[i].path);
    EXPECT_EQ(log[i]["query"], cases[i].query);
  }
}

TEST_F(WinHttpTest, InvalidHeadersAreNotSent) {
  const std::vector<HttpHeader> refused[] = {
      {{"cookie", "a=1\r\nx-injected: 1"}},
      {{"cookie", "a=1\nx-injected: 1"}},
      {{"cookie", std::string("a=1\0b", 5)}},
      {{"cookie", "a=\x01"}},
      {{"accept", "*/*"}, {"x bad", "1"}},
      {{"", "1"}},
      {{"x-bad:", "1"}},
      // Windows takes header values as text: bytes that are not UTF-8 would not go out as given.
      {{"cookie", "a=\xff"}},
  };
  for (const auto& headers : refused) {
    SCOPED_TRACE(headers.back().name + ": " + headers.back().value);
    const HttpResult got = get_overview();
    ASSERT_TRUE(got);
    EXPECT_FALSE(get(base_ + std::string(kOverview), headers));
  }
  EXPECT_EQ(requests().size(), std::size(refused)) << "only the requests between them";
}

TEST_F(WinHttpTest, FailuresBeforeAnyRequest) {
  for (const std::string& url :
       {"ftp" + base_.substr(4) + std::string(kOverview), std::string("http:///dashboard"),
        std::string("not a URL"), std::string("http://127.0.0.1:9/") /* nothing listens */}) {
    SCOPED_TRACE(url);
    const HttpResult got = get(url);
    EXPECT_FALSE(got);
    if (!got) {
      EXPECT_FALSE(got.error().message.empty());
    }
  }
  EXPECT_EQ(requests().size(), 0u);
}

TEST_F(WinHttpTest, OneSendPerCall) {
  // The service drops a kept-alive connection as the next request arrives on it. WinHTTP would
  // send that request again on a new connection, making two requests of one call; a connection of
  // its own for each request leaves nothing to drop.
  set_scenario({{"close_reused", true}});
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const HttpResult got = get_overview();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->status, 200);
  }
  const json log = requests();
  ASSERT_EQ(log.size(), 3u) << log.dump();
  EXPECT_NE(log[1]["connection"], log[0]["connection"]);
  EXPECT_NE(log[2]["connection"], log[1]["connection"]);
}

TEST_F(WinHttpTest, TlsIsVerified) {
  const TrustedRoot ca(env("ZELTO_TEST_CA"));
  const TrustedRoot wrong_host_ca(env("ZELTO_TEST_WRONG_HOST_CA"));
  ASSERT_TRUE(ca.ok());
  ASSERT_TRUE(wrong_host_ca.ok());
  const std::string overview(kOverview);

  const HttpResult got = get_unhurried(env("ZELTO_TEST_HTTPS_URL") + overview);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->body);
  EXPECT_FALSE(get_unhurried(env("ZELTO_TEST_UNTRUSTED_URL") + overview))
      << "a certificate of no trusted authority";
  EXPECT_FALSE(get_unhurried(env("ZELTO_TEST_WRONG_HOST_URL") + overview))
      << "a trusted certificate for another host";
}

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(WinHttpTest, ChunkedBodyResetMidway) {
  if (under_wine()) {
    GTEST_SKIP() << "wine's WinHTTP ends a chunked body quietly where the connection breaks";
  }
  set_scenario({{"reset_after", 100}, {"chunked", true}});
  const HttpResult got = get_overview();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_FALSE(got->body);
}

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  if (argc == 3 &&
      (std::string_view(argv[1]) == "--add-root" || std::string_view(argv[1]) == "--remove-root")) {
    return zelto::change_root(argv[2], std::string_view(argv[1]) == "--add-root") ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
