// The web-platform-tests URL data, run the way the WPT harness runs it.

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace zelto::url {
namespace {

using nlohmann::json;

// The harness hands JavaScript strings to the URL API, which turns unpaired surrogates into
// U+FFFD; nlohmann/json rejects them, so they are replaced in the JSON text first.
std::string replace_lone_surrogates(const std::string& text) {
  auto code_unit_at = [&](std::size_t i) -> std::optional<unsigned> {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char ch = text[k];
      value <<= 4;
      if (ch >= '0' && ch <= '9') {
        value |= static_cast<unsigned>(ch - '0');
      } else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f') {
        value |= static_cast<unsigned>((ch | 0x20) - 'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    const auto unit = code_unit_at(i);
    if (!unit) {  // another escape: copy it whole so that "\\u" is not misread
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto low = code_unit_at(i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
    }
    if (*unit >= 0xD800 && *unit <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 6;
  }
  return out;
}

json load(const std::string& name) {
  std::ifstream in(std::string(ZELTO_TEST_DATA) + "/wpt/" + name, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  json data = json::parse(replace_lone_surrogates(text), nullptr, /*allow_exceptions=*/false);
  EXPECT_TRUE(data.is_array()) << name << " did not load";
  return data.is_array() ? data : json::array();
}

std::string shown(std::string_view s) {
  return json(std::string(s)).dump(-1, ' ', /*ensure_ascii=*/true, json::error_handler_t::replace);
}

// Checks one case of urltestdata.json; returns whether it ran.
bool check_url_case(const json& test) {
  if (!test.is_object()) return false;  // a comment
  const std::string input = test["input"];
  std::string where = "input " + shown(input);
  std::optional<Url> base;
  if (test["base"].is_string()) {
    const std::string base_text = test["base"];
    where += " base " + shown(base_text);
    base = parse(base_text);
    if (!base) {
      ADD_FAILURE() << where << ": the base does not parse";
      return true;
    }
  }
  const auto url = parse(input, base ? &*base : nullptr);
  if (test.value("failure", false)) {
    if (url) ADD_FAILURE() << where << ": parsed as " << shown(url->href()) << ", expected failure";
    return true;
  }
  if (!url) {
    ADD_FAILURE() << where << ": failed, expected " << test["href"].dump();
    return true;
  }
  const std::pair<const char*, std::string> parts[] = {
      {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
      {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
      {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
      {"hash", url->hash()},
  };
  for (const auto& [key, actual] : parts) {
    const std::string expected = test[key];
    if (actual != expected) {
      ADD_FAILURE() << where << ": " << key << " is " << shown(actual) << ", expected "
                    << shown(expected);
    }
  }
  if (test.contains("origin")) {
    const std::string actual = serialize_origin(url->origin());
    const std::string expected = test["origin"];
    if (actual != expected) {
      ADD_FAILURE() << where << ": origin is " << shown(actual) << ", expected " << shown(expected);
    }
  }
  return true;
}

TEST(UrlConformance, UrlTestData) {
  for (const char* name : {"urltestdata.json", "urltestdata-javascript-only.json"}) {
    SCOPED_TRACE(name);
    int cases = 0;
    for (const json& test : load(name)) cases += check_url_case(test) ? 1 : 0;
    RecordProperty(name, cases);
  }
}

// Parses "https://" + input + "/x" and compares the host the way toascii.window.js and
// IdnaTestV2.window.js do; returns the failure message, if any.
std::optional<std::string> check_host_case(const std::string& host_input, const json& output) {
  const auto url = parse("https://" + host_input + "/x");
  if (output.is_null()) {
    if (url) return "parsed with host " + shown(url->host()) + ", expected failure";
    return std::nullopt;
  }
  const std::string expected = output;
  if (!url) return "failed, expected host " + shown(expected);
  if (url->host() != expected || url->hostname() != expected || url->pathname() != "/x" ||
      url->href() != "https://" + expected + "/x") {
    return "href is " + shown(url->href()) + ", expected host " + shown(expected);
  }
  return std::nullopt;
}

TEST(UrlConformance, ToAscii) {
  int cases = 0;
  for (const json& test : load("toascii.json")) {
    if (!test.is_object()) continue;
    ++cases;
    const std::string input = test["input"];
    if (const auto failure = check_host_case(input, test["output"])) {
      ADD_FAILURE() << "input " << shown(input) << ": " << *failure;
    }
  }
  RecordProperty("toascii.json", cases);
}

// Cases that fail only because the installed ICU (72, Unicode 15.0) is older than the data: their
// inputs hold characters that ICU 72 does not know (u_isdefined is false for them).
const std::map<std::string, std::string_view> kNewerUnicode = {
    {"\U00032931"
     "20.\u97F3.\uA8661.",
     "U+32931 assigned in Unicode 17.0 (CJK Unified Ideographs Extension J)"},
    {"\U00032B9A"
     "9\uA369\u17D3.ss",
     "U+32B9A assigned in Unicode 17.0 (CJK Unified Ideographs Extension J)"},
    {"\U00032B9A"
     "9\uA369\u17D3.SS",
     "U+32B9A assigned in Unicode 17.0 (CJK Unified Ideographs Extension J)"},
};

// IdnaTestV2.window.js percent-encodes the code points that would end the host early, so that
// they reach the host parser.
std::string encode_host_ending_code_points(std::string_view input) {
  std::string out;
  for (char ch : input) {
    switch (ch) {
      case ':':
        out += "%3A";
        break;
      case '/':
        out += "%2F";
        break;
      case '?':
        out += "%3F";
        break;
      case '#':
        out += "%23";
        break;
      case '\\':
        out += "%5C";
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

TEST(UrlConformance, IdnaTestV2) {
  int cases = 0;
  for (const json& test : load("IdnaTestV2.json")) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    if (input.empty()) continue;  // "https:///x" cannot carry an empty host
    ++cases;
    const auto failure = check_host_case(encode_host_ending_code_points(input), test["output"]);
    const auto known = kNewerUnicode.find(input);
    if (known != kNewerUnicode.end()) {
      if (!failure) {
        ADD_FAILURE() << "input " << shown(input) << " is listed (" << known->second
                      << ") but passes";
      }
      continue;
    }
    if (failure) ADD_FAILURE() << "input " << shown(input) << ": " << *failure;
  }
  RecordProperty("IdnaTestV2.json", cases);
}

}  // namespace
}  // namespace zelto::url
