/*
 * Checks the string and JSON functions behind the Windows web view, from page addresses and
 * origins to response headers, bridge messages and cookies. Table-driven tests give each row a
 * SCOPED_TRACE, so a failure names its case, and no web view is started. The URL tests share one
 * origin constant, which the first test ties to what builtin_origin derives from the app id. The
 * page-file test also needs the source tree on disk, found through ZELTO_SOURCE_DIR, to compare
 * with the stored Brotli streams.
 */
#include "platform/win32/web_pure.h"

#include "platform/bridge/page_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zelto {
// The built-in page files, as the embed step stores them (src/lib).
std::vector<platform::PageFile> page_files();
}  // namespace zelto

namespace zelto::platform::win32 {
namespace {

// Written without a trailing slash: the tables below refuse this bare text but accept it followed
// by "/".
constexpr const char* kOrigin = "https://app.zelto.zeltodesktop.example";

TEST(WebOrigin, TheBuiltInOriginIsTheAppIdUnderExampleInLowerCase) {
  EXPECT_EQ(builtin_origin("app.zelto.ZeltoDesktop"), kOrigin);
}

TEST(WebUrls, BuiltInPagesMapToTheOriginAndBack) {
  struct Case {
    const char* program;  // as the program names it
    const char* view;     // as the web view loads it
  };
  const Case cases[] = {
      {"zelto://localhost/renderer/popover.html",
       "https://app.zelto.zeltodesktop.example/renderer/popover.html"},
      {"zelto://localhost/renderer/popover.html?x=1#top",
       "https://app.zelto.zeltodesktop.example/renderer/popover.html?x=1#top"},
      {"zelto://localhost/", "https://app.zelto.zeltodesktop.example/"},
      // Not a built-in page: as it stands, both ways.
      {"https://zelto.example.com/dashboard", "https://zelto.example.com/dashboard"},
      {"about:blank", "about:blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(to_view_url(c.program, "zelto", kOrigin), c.view);
    EXPECT_EQ(from_view_url(c.view, "zelto", kOrigin), c.program);
  }
  // Another host of the scheme, or another scheme's localhost, is no built-in page.
  for (const char* other :
       {"zelto://elsewhere/renderer/popover.html", "zelto://localhost:8080/renderer/popover.html",
        "other://localhost/renderer/popover.html"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(to_view_url(other, "zelto", kOrigin), other);
  }
}

TEST(WebUrls, ARequestNamesItsFileOnlyUnderTheOriginExactly) {
  struct Case {
    const char* url;
    // nullopt means the URL is not under the origin, while an empty string means the origin's
    // root, so the two must be told apart.
    std::optional<std::string> path;
  };
  // The path loses its leading slash and ends at "?" or "#", so "/renderer/popover.css?v=2" gives
  // "renderer/popover.css". Requiring the slash right after the host keeps out ":444" and
  // ".evil.com", which also begin with the origin's text.
  const Case cases[] = {
      {"https://app.zelto.zeltodesktop.example/renderer/popover.js", "renderer/popover.js"},
      {"https://app.zelto.zeltodesktop.example/renderer/popover.css?v=2", "renderer/popover.css"},
      {"https://app.zelto.zeltodesktop.example/renderer/mark.svg#m", "renderer/mark.svg"},
      {"https://app.zelto.zeltodesktop.example/", ""},
      {"https://app.zelto.zeltodesktop.example", std::nullopt},
      {"https://app.zelto.zeltodesktop.example:444/renderer/popover.js", std::nullopt},
      {"https://app.zelto.zeltodesktop.example.evil.com/renderer/popover.js", std::nullopt},
      {"http://app.zelto.zeltodesktop.example/renderer/popover.js", std::nullopt},
      {"https://zelto.example.com/renderer/popover.js", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(builtin_path(c.url, kOrigin), c.path);
  }
}

TEST(WebOrigin, OnlyDocumentsOfTheBuiltInOriginMayUseTheBridge) {
  struct Case {
    const char* source;
    bool allowed;
  };
  // The match is on the exact origin plus "/". The "user@" row names the same host, yet is refused
  // because its text differs before the host.
  const Case cases[] = {
      {"https://app.zelto.zeltodesktop.example/renderer/popover.html", true},
      {"https://app.zelto.zeltodesktop.example/", true},
      {"https://app.zelto.zeltodesktop.example", false},
      {"https://app.zelto.zeltodesktop.example.evil.com/renderer/popover.html", false},
      {"https://app.zelto.zeltodesktop.example:8443/renderer/popover.html", false},
      {"https://user@app.zelto.zeltodesktop.example/renderer/popover.html", false},
      {"http://app.zelto.zeltodesktop.example/renderer/popover.html", false},
      {"https://zelto.example.com/dashboard", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(builtin_source(c.source, kOrigin), c.allowed);
  }
}

TEST(WebOrigin, AUrlsOriginIsSchemeHostAndAPortOtherThanTheDefault) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  // Scheme and host come out in lower case, and user info, path, query and fragment are dropped.
  // The default port depends on the scheme: 443 goes for https and 80 for http, while 8443 and
  // 4000 stay. The colons inside "[::1]" must not be read as a port separator. Without a scheme or
  // a host there is no origin.
  const Case cases[] = {
      {"https://Zelto.Example.com/dashboard?x#y", "https://zelto.example.com"},
      {"https://zelto.example.com:443/", "https://zelto.example.com"},
      {"https://zelto.example.com:8443/a", "https://zelto.example.com:8443"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000"},
      {"https://user:pw@zelto.example.com/", "https://zelto.example.com"},
      {"https://[::1]/", "https://[::1]"},
      {"https://[::1]:443/", "https://[::1]"},
      {"HTTPS://zelto.example.com", "https://zelto.example.com"},
      {"about:blank", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"https:///path", std::nullopt},
      {"://host/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_origin(c.url), c.origin);
  }
}

TEST(WebHeaders, AFileGoesOutDecodedWithItsTypeAndThePolicy) {
  const std::string policy = "default-src 'self'; connect-src ipc: zelto://localhost";
  // No Content-Encoding: the web view would hand the page the Brotli bytes as they are.
  EXPECT_EQ(file_headers("text/html; charset=utf-8", policy),
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Security-Policy: default-src 'self'; connect-src ipc: zelto://localhost");
  // A missing file has no body to decode, and keeps the policy.
  EXPECT_EQ(missing_headers(policy),
            "Content-Type: text/plain; charset=utf-8\r\nContent-Security-Policy: " + policy);
  // A line break would start a header of its own.
  EXPECT_EQ(file_headers("text/html\r\nSet-Cookie: a=1", policy), std::nullopt);
  // A lone line feed is refused just like CR LF, and in the policy as well as in the content type;
  // the next check does the same for a lone carriage return.
  EXPECT_EQ(file_headers("text/html", "default-src 'self'\nX: y"), std::nullopt);
  EXPECT_EQ(missing_headers("a\rb"), std::nullopt);
}

TEST(WebFiles, TheStoredPageFilesDecodeToTheFilesOfTheTree) {
  const std::vector<PageFile> files = zelto::page_files();
  // With an empty list the loop below would compare nothing and the test would still pass.
  ASSERT_FALSE(files.empty());
  for (const PageFile& file : files) {
    SCOPED_TRACE(file.path);
    // Binary mode matters on Windows, where text mode would turn CR LF into LF and the bytes would
    // no longer match.
    std::ifstream in(std::filesystem::path(ZELTO_SOURCE_DIR) / file.path, std::ios::binary);
    ASSERT_TRUE(in) << "the tree's file";
    const std::string original{std::istreambuf_iterator<char>(in), {}};
    const auto decoded = bridge::decompress(file.brotli);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);
    EXPECT_FALSE(file.content_type.empty());
    // Cut short, or with bytes after its end, a stream is no file.
    EXPECT_EQ(bridge::decompress(file.brotli.substr(0, file.brotli.size() / 2)), std::nullopt);
    EXPECT_EQ(bridge::decompress(std::string(file.brotli) + "x"), std::nullopt);
  }
  EXPECT_EQ(bridge::decompress(""), std::nullopt);
  EXPECT_EQ(bridge::decompress("<!doctype html>"), std::nullopt);
}

TEST(WebBridge, MessagesAreReadAsTheLinuxBridgeReadsThemWithAnId) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> command;  // nullopt: refused
    // A call without "args" is expected to yield an empty object, so a row leaves this out unless
    // it passes arguments.
    std::string args = "{}";
    // Set when a message is refused although its id was readable, which lets the failure be
    // matched to its call. Text that does not parse gives no id, even if one appears in it, as in
    // the "not JSON" row.
    std::optional<std::int64_t> failed_id = std::nullopt;
  };
  // The first row has "b" before "a" on purpose: plain nlohmann::json sorts object keys, so the
  // arguments must keep the order in which they were sent.
  const Case cases[] = {
      {"a call", R"({"id":7,"command":"emit_state","args":{"b":1,"a":[true]}})", "emit_state",
       R"({"b":1,"a":[true]})"},
      {"no args", R"({"id":1,"command":"quit"})", "quit"},
      {"other keys are ignored", R"({"command":"quit","id":2,"extra":0})", "quit"},
      {"not JSON", R"({"id":1,"command":)", std::nullopt},
      {"not an object", R"(["quit"])", std::nullopt},
      {"a string", R"("quit")", std::nullopt},
      {"no id", R"({"command":"quit"})", std::nullopt},
      {"an id that is no whole number", R"({"id":"1","command":"quit"})", std::nullopt},
      {"a fractional id", R"({"id":1.5,"command":"quit"})", std::nullopt},
      {"no command", R"({"id":3})", std::nullopt, "{}", 3},
      {"a command that is no string", R"({"id":4,"command":5})", std::nullopt, "{}", 4},
      {"args that are no object", R"({"id":5,"command":"quit","args":[1]})", std::nullopt, "{}", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [message, error] = parse_bridge_message(c.text);
    // Stops here on a mismatch, because the branch below dereferences c.command whenever a message
    // came back.
    ASSERT_EQ(message.has_value(), c.command.has_value()) << error.message;
    if (message) {
      EXPECT_EQ(message->command, *c.command);
      EXPECT_EQ(message->args_json, c.args);
    } else {
      EXPECT_FALSE(error.message.empty());
      EXPECT_EQ(error.failed_id, c.failed_id);
    }
  }
  // Deep nesting is refused before it is built.
  const std::string deep = R"({"id":1,"command":"x","args":)" + std::string(100000, '[');
  // At 100000 levels, code that recursed once per bracket could exhaust the stack instead of
  // returning an error.
  EXPECT_FALSE(parse_bridge_message(deep).first.has_value());
}

TEST(WebBridge, RepliesCarryTheIdAndAResultOrAnError) {
  struct Case {
    const char* name;
    // Filled in order with the success flag, the result as JSON text and the error text.
    Reply reply;
    nlohmann::json expected;
  };
  // An empty result becomes null, not a missing key. A successful reply whose result does not
  // parse, such as "{power", is turned into an error so that the caller still gets valid JSON with
  // its id.
  const Case cases[] = {
      {"a result",
       {true, R"({"power":3})", ""},
       {{"id", 9}, {"ok", true}, {"result", {{"power", 3}}}}},
      {"no result", {true, "", ""}, {{"id", 9}, {"ok", true}, {"result", nullptr}}},
      {"an error",
       {false, "", "command quit not \"allowed\""},
       {{"id", 9}, {"ok", false}, {"error", "command quit not \"allowed\""}}},
      {"a result that is not JSON",
       {true, "{power", ""},
       {{"id", 9}, {"ok", false}, {"error", "the command's result is not JSON"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = reply_json(9, c.reply);
    ASSERT_TRUE(nlohmann::json::accept(json)) << json;
    // Comparing parsed values leaves key order and spacing free; the event test below compares
    // exact text instead.
    EXPECT_EQ(nlohmann::json::parse(json), c.expected);
  }
}

TEST(WebBridge, EventsCarryTheirNameAndPayload) {
  const auto message = event_json("state \"x\"", R"({"b":1,"a":2})");
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, R"({"event":"state \"x\"","payload":{"b":1,"a":2}})");
  EXPECT_EQ(event_json("state", "{not json"), std::nullopt);
  // The payload starts with a complete object, but the whole text has to be one JSON value, so
  // anything after it makes the event fail.
  EXPECT_EQ(event_json("state", R"({"a":1}); alert(1); ({)"), std::nullopt);
}

TEST(WebCookies, TheHeaderListsTheStoresCookiesInItsOrder) {
  EXPECT_EQ(cookie_header_of({}), "");
  EXPECT_EQ(cookie_header_of({{"session", "abc"}}), "session=abc");
  // The order z, a, m shows that nothing is sorted. An empty value keeps its "=", and an "="
  // inside a value is written as it is.
  EXPECT_EQ(cookie_header_of({{"z", "1"}, {"a", ""}, {"m", "x=y"}}), "z=1; a=; m=x=y");
}

}  // namespace
}  // namespace zelto::platform::win32
