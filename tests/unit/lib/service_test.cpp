/*
 * Checks how ZELTO_URL, or the built-in ZELTO_SERVICE_URL when it is unset, turns into request
 * addresses and same-origin decisions. The tests put a ServiceEnv in scope, call the function
 * under test and compare the result; the object's destructor then unsets the variable. The
 * environment belongs to the whole process, so cases must not run in parallel threads, and a
 * ServiceEnv has to outlive the calls that depend on it.
 */
#include "lib/service.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/environment.h"

namespace zelto {
namespace {

// Sets ZELTO_URL (or unsets it with nullopt) for the life of the object. `held` is false where the
// platform cannot hold the value (Windows: an empty one); a case then has nothing to check.
class ServiceEnv {
 public:
  bool held = true;

  explicit ServiceEnv(std::optional<std::string> value) {
    if (value) {
      held = zelto::testing::set_environment("ZELTO_URL", value->c_str());
    } else {
      zelto::testing::unset_environment("ZELTO_URL");
    }
  }
  // Unsets instead of restoring: a ZELTO_URL present before the test run is gone after the first
  // case.
  ~ServiceEnv() { zelto::testing::unset_environment("ZELTO_URL"); }
};

// Folds a missing URL into a marker text, so one string comparison covers success and failure
// alike and a mismatch prints both sides.
std::string href_or_none(const std::optional<url::Url>& u) {
  return u ? u->href() : "<none>";
}

TEST(ServiceUrl, JoinsBaseAndPathAsWritten) {
  struct Case {
    std::optional<std::string> env;
    const char* path;
    const char* href;
  };
  const std::string builtin = ZELTO_SERVICE_URL;
  const Case cases[] = {
      {std::nullopt, "/dashboard/api/zelto/overview", nullptr},  // built-in default, checked below
      {"http://127.0.0.1:8080", "/dashboard/api/zelto/overview",
       "http://127.0.0.1:8080/dashboard/api/zelto/overview"},
      {"https://home.example/", "/dashboard/api/zelto/overview",
       "https://home.example//dashboard/api/zelto/overview"},
      {"https://home.example/prefix", "/dashboard/login",
       "https://home.example/prefix/dashboard/login"},
      {"https://home.example:443", "/dashboard/", "https://home.example/dashboard/"},
      {"HTTPS://Home.Example", "/dashboard", "https://home.example/dashboard"},
      {"", "/dashboard", "<none>"},                                  // empty counts as set
      {"home.example", "/dashboard", "<none>"},                      // no scheme
      {"\xFF\xFE", "/dashboard", nullptr},                           // not UTF-8: the default
      {"http://[::1", "/dashboard", "<none>"},                       // does not parse
      {"mailto:someone", "/dashboard", "mailto:someone/dashboard"},  // parses; poller rejects it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>"));
    ServiceEnv env(c.env);
    if (!env.held) continue;
    // The left side is a parsed href, so the plain concatenation matches only while
    // ZELTO_SERVICE_URL is already in normalised form, for example without an upper-case host or
    // an explicit :443.
    const std::string expected = c.href ? c.href : builtin + c.path;
    EXPECT_EQ(href_or_none(service_url(c.path)), expected);
  }
}

// The three objects live together, each overriding the value of the one before. A base cached at
// the first call would still end in port 1 at the second check.
TEST(ServiceUrl, BaseIsReadAtEveryCall) {
  ServiceEnv a("http://127.0.0.1:1");
  EXPECT_EQ(service_base(), "http://127.0.0.1:1");
  ServiceEnv b("http://127.0.0.1:2");
  EXPECT_EQ(service_base(), "http://127.0.0.1:2");
  ServiceEnv c(std::nullopt);
  EXPECT_EQ(service_base(), ZELTO_SERVICE_URL);
}

// Scheme, host and port decide; path, query, fragment and user info do not. An explicit :443
// equals the https default, while :8443 differs, and a blob URL counts by the origin of the URL
// inside it.
TEST(ServiceOrigin, SameSchemeHostAndPortOnly) {
  struct Case {
    std::optional<std::string> env;
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"https://home.example", "https://home.example/dashboard", true},
      {"https://home.example", "https://home.example/any/other/path?q#f", true},
      {"https://home.example", "https://HOME.example:443/x", true},
      {"https://home.example", "https://user:pw@home.example/", true},
      {"https://home.example/prefix", "https://home.example/elsewhere", true},
      {"https://home.example", "blob:https://home.example/3f2c", true},
      {"https://home.example", "https://home.example:8443/dashboard", false},
      {"https://home.example", "http://home.example/dashboard", false},
      {"https://home.example", "wss://home.example/", false},
      {"https://home.example", "https://www.home.example/", false},
      {"https://home.example", "about:blank", false},
      {"https://home.example", "data:text/html,hi", false},
      {"https://home.example", "mailto:help@home.example", false},
      {"https://home.example", "file:///dashboard", false},
      {"https://home.example", "blob:null/3f2c", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/dashboard/login", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1/dashboard/login", false},
      {"http://127.0.0.1:8080", "http://localhost:8080/", false},
      {"", "https://home.example/", false},              // base does not parse
      {"home.example", "https://home.example/", false},  // nor here
      {"about:blank", "about:blank", false},             // opaque equals nothing, itself included
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>") + " vs " + c.url);
    ServiceEnv env(c.env);
    if (!env.held) continue;
    const auto u = url::parse(c.url);
    ASSERT_TRUE(u);
    EXPECT_EQ(is_service_origin(*u), c.expected);
  }
}

TEST(ServiceOrigin, BuiltInDefault) {
  ServiceEnv env(std::nullopt);
  const std::string base = ZELTO_SERVICE_URL;
  // The substr(5) below relies on this prefix: cutting "https" leaves "://" and the host, which
  // "http" then completes.
  EXPECT_TRUE(base.starts_with("https://"));
  EXPECT_TRUE(is_service_origin(*url::parse(base + "/dashboard/login")));
  // Appending ":444" needs a built-in base without port or path; behind a path it would merely
  // extend that path and the origin would still match.
  EXPECT_FALSE(is_service_origin(*url::parse(base + ":444/dashboard")));
  EXPECT_FALSE(is_service_origin(*url::parse("http" + base.substr(5) + "/dashboard")));
  EXPECT_FALSE(is_service_origin(*url::parse("about:blank")));
}

}  // namespace
}  // namespace zelto
