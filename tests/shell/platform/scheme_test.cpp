// The built-in files: served from the scheme with their type and the page policy, and the policy
// doing its work in the engine.

#include "harness.h"
#include "support/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zelto::platform::test {
namespace {

std::string file_on_disk(const std::string& path) {
  return zelto::testing::read_file(std::filesystem::path(ZELTO_TEST_DIR) / path);
}

struct Served {
  unsigned status = 0;
  std::string mime_type;
  std::string body;
  bool inline_script_ran = true;
};

// Loads `url` as the plain window's page and reads back its response, its bytes, and whether
// the page would run an inline script.
Served serve(const std::string& url) {
  Served served;
  if (!load(plain_window, url)) {
    ADD_FAILURE() << url << " did not load";
    return served;
  }
  WebKitWebResource* resource = webkit_web_view_get_main_resource(gtk::web_view_of(plain_window));
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  served.status = webkit_uri_response_get_status_code(response);
  const char* mime = webkit_uri_response_get_mime_type(response);
  served.mime_type = mime ? mime : "";
  std::optional<std::string> body;
  webkit_web_resource_get_data(
      resource, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        gsize size = 0;
        const gobject::Handle<guchar> bytes{webkit_web_resource_get_data_finish(
            WEBKIT_WEB_RESOURCE(source), result, &size, nullptr)};
        *static_cast<std::optional<std::string>*>(data) =
            std::string(reinterpret_cast<const char*>(bytes.get()), bytes ? size : 0);
      },
      &body);
  EXPECT_TRUE(wait_until([&] { return body.has_value(); }));
  served.body = body.value_or("");
  served.inline_script_ran = js(plain_window, R"(
      const script = document.createElement("script");
      script.textContent = "window.injected = true";
      (document.head || document.documentElement).append(script);
      return window.injected === true)")
                                 .json != "false";
  return served;
}

// The policy header of a response of the local origin, as a page of that origin reads it.
std::string policy_header(const std::string& url) {
  const Js header =
      js(plain_window, "const response = await fetch(\"" + url +
                           "\");\n"
                           "return response.headers.get(\"content-security-policy\")");
  EXPECT_TRUE(header.ok) << header.error;
  return header.ok ? nlohmann::json::parse(header.json).get<std::string>() : "";
}

TEST(Scheme, ServesEachFileWithItsTypeThePolicyAndItsBytes) {
  const struct {
    const char* path;
    const char* mime_type;
  } cases[] = {
      {"pages/plain.html", "text/html"},      {"pages/style.css", "text/css"},
      {"pages/bridge.js", "text/javascript"}, {"pages/data.json", "application/json"},
      {"pages/mark.svg", "image/svg+xml"},    {"pages/dot.png", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Served served = serve(local(c.path));
    EXPECT_EQ(served.status, 200u);
    EXPECT_EQ(served.mime_type, c.mime_type);
    EXPECT_EQ(served.body, file_on_disk(c.path));
    EXPECT_FALSE(served.inline_script_ran);
    EXPECT_EQ(policy_header(local(c.path)), policy);
  }
}

TEST(Scheme, AnswersEverythingElseWith404UnderThePolicy) {
  const struct {
    const char* url;
    bool same_origin;  // a built-in page can read the header
  } cases[] = {
      {"zelto-test://localhost/pages/missing.html", true},
      {"zelto-test://localhost/", true},
      {"zelto-test://localhost/PAGES/plain.html", true},
      {"zelto-test://localhost/pages/plain.html/", true},
      {"zelto-test://localhost/pages", true},
      {"zelto-test://elsewhere/pages/plain.html", false},
      {"zelto-test://localhost:8080/pages/plain.html", false},
      {"zelto-test://user@localhost/pages/plain.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Served served = serve(c.url);
    EXPECT_EQ(served.status, 404u);
    EXPECT_FALSE(served.inline_script_ran);
    if (c.same_origin) {
      ASSERT_TRUE(load(plain_window, local("pages/plain.html")));
      EXPECT_EQ(policy_header(c.url), policy);
    }
  }
}

TEST(Scheme, AnswersFilesThatDoNotDecompressWith500UnderThePolicy) {
  for (const char* path : {"broken/garbage.html", "broken/cut.html"}) {
    SCOPED_TRACE(path);
    const Served served = serve(local(path));
    EXPECT_EQ(served.status, 500u);
    EXPECT_FALSE(served.inline_script_ran);
  }
}

TEST(Policy, RunsThePagesOwnScriptAndRefusesInlineAndForeignScript) {
  Server server;
  const std::string remote = server.url("/remote.js");
  ASSERT_TRUE(load(plain_window, local("pages/policy.html?remote=" + remote)));
  // Both refusals are reported to the page; only then is the outcome final.
  Js violations;
  ASSERT_TRUE(wait_until([&] {
    violations = js(plain_window, "return window.violations");
    return violations.ok && nlohmann::json::parse(violations.json).size() >= 2;
  }));
  const auto seen = nlohmann::json::parse(violations.json);
  EXPECT_EQ(seen.size(), 2u) << violations.json;
  std::vector<std::string> blocked;
  for (const auto& v : seen) blocked.push_back(v.value("blocked", ""));
  EXPECT_NE(std::find(blocked.begin(), blocked.end(), "inline"), blocked.end()) << violations.json;
  EXPECT_NE(std::find(blocked.begin(), blocked.end(), remote), blocked.end()) << violations.json;

  const Js ran = js(plain_window,
                    "return [window.externalRan === true, window.inlineRan === true, "
                    "window.remoteRan === true]");
  EXPECT_EQ(ran.json, "[true,false,false]");
  // Refused before any request left the engine.
  EXPECT_TRUE(server.requests().empty());
}

// A remote page gets none of the built-in files, as an image, a script or a page of its own,
// unless its window was made for the program's own pages.
TEST(Scheme, ServesOnlyWindowsMadeForBuiltInPages) {
  Server server;
  const std::string probe = server.url("/probe.html");
  const auto outcome = [](std::string_view label) {
    std::string seen;
    wait_until([&] {
      seen = js(label,
                "return window.probe && window.probe.image && window.probe.script ? "
                "[window.probe.image, window.probe.script] : null")
                 .json;
      return seen != "null";
    });
    return seen;
  };

  WindowSpec spec;
  spec.label = "remote";
  spec.url = "about:blank";
  ASSERT_TRUE(create_window(spec));
  ASSERT_TRUE(load(spec.label, probe));
  EXPECT_EQ(outcome(spec.label), R"(["refused","refused"])");
  ASSERT_TRUE(load(spec.label, local("pages/plain.html")));
  EXPECT_EQ(js(spec.label, "return document.body.textContent").json, R"("")");
  gtk_widget_destroy(GTK_WIDGET(gtk::window_of(spec.label)));

  ASSERT_TRUE(load(plain_window, probe));
  EXPECT_EQ(outcome(plain_window), R"(["loaded","loaded"])");
}

}  // namespace
}  // namespace zelto::platform::test
