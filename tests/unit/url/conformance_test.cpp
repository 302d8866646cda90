// The web-platform-tests URL data, run the way the WPT harness runs it.

#include <cstdio>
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

// Whether `input` holds a byte that is not ASCII, as such or percent-encoded: a host in it may
// need IDNA.
bool may_need_idna(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (static_cast<unsigned char>(input[i]) >= 0x80) return true;
    if (input[i] == '%' && i + 1 < input.size() &&
        std::string_view("89abcdefABCDEF").find(input[i + 1]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Without ICU (Windows before 10 1903, and wine), a domain that is not ASCII does not parse. A
// case that expects it to is skipped and counted; one that parses to anything, or fails without
// such a domain, is still judged.
bool skipped_without_idna(std::string_view input) {
  return !idna_available() && may_need_idna(input);
}

struct Tally {
  int ran = 0;
  int skipped = 0;
};

// What a run without ICU leaves out, said in the output of the test that left it out.
void report_skipped(const char* name, const Tally& tally) {
  if (tally.skipped == 0) return;
  std::printf(
      "%s: %d of %d cases skipped: no ICU on this system (icu.dll, Windows 10 1903 and "
      "later), so hosts that are not ASCII cannot be converted\n",
      name, tally.skipped, tally.ran + tally.skipped);
}

enum class Outcome { comment, ran, skipped };

// Checks one case of urltestdata.json.
Outcome check_url_case(const json& test) {
  if (!test.is_object()) return Outcome::comment;
  const std::string input = test["input"];
  std::string where = "input " + shown(input);
  std::optional<Url> base;
  if (test["base"].is_string()) {
    const std::string base_text = test["base"];
    where += " base " + shown(base_text);
    base = parse(base_text);
    if (!base) {
      if (skipped_without_idna(base_text)) return Outcome::skipped;
      ADD_FAILURE() << where << ": the base does not parse";
      return Outcome::ran;
    }
  }
  const auto url = parse(input, base ? &*base : nullptr);
  if (test.value("failure", false)) {
    if (url) ADD_FAILURE() << where << ": parsed as " << shown(url->href()) << ", expected failure";
    return Outcome::ran;
  }
  if (!url) {
    if (skipped_without_idna(input)) return Outcome::skipped;
    ADD_FAILURE() << where << ": failed, expected " << test["href"].dump();
    return Outcome::ran;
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
  return Outcome::ran;
}

TEST(UrlConformance, UrlTestData) {
  for (const char* name : {"urltestdata.json", "urltestdata-javascript-only.json"}) {
    SCOPED_TRACE(name);
    Tally tally;
    for (const json& test : load(name)) {
      const Outcome outcome = check_url_case(test);
      if (outcome == Outcome::ran) ++tally.ran;
      if (outcome == Outcome::skipped) ++tally.skipped;
    }
    RecordProperty(name, tally.ran);
    report_skipped(name, tally);
  }
}

// Parses "https://" + input + "/x" and compares the host the way toascii.window.js and
// IdnaTestV2.window.js do; returns the failure message, if any. `skipped` is set for a case that
// cannot pass without ICU.
std::optional<std::string> check_host_case(const std::string& host_input, const json& output,
                                           bool& skipped) {
  const auto url = parse("https://" + host_input + "/x");
  skipped = false;
  if (output.is_null()) {
    if (url) return "parsed with host " + shown(url->host()) + ", expected failure";
    return std::nullopt;
  }
  const std::string expected = output;
  if (!url && skipped_without_idna(host_input)) {
    skipped = true;
    return std::nullopt;
  }
  if (!url) return "failed, expected host " + shown(expected);
  if (url->host() != expected || url->hostname() != expected || url->pathname() != "/x" ||
      url->href() != "https://" + expected + "/x") {
    return "href is " + shown(url->href()) + ", expected host " + shown(expected);
  }
  return std::nullopt;
}

TEST(UrlConformance, ToAscii) {
  Tally tally;
  for (const json& test : load("toascii.json")) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    bool skipped = false;
    const auto failure = check_host_case(input, test["output"], skipped);
    ++(skipped ? tally.skipped : tally.ran);
    if (failure) ADD_FAILURE() << "input " << shown(input) << ": " << *failure;
  }
  RecordProperty("toascii.json", tally.ran);
  report_skipped("toascii.json", tally);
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
  Tally tally;
  for (const json& test : load("IdnaTestV2.json")) {
    if (!test.is_object()) continue;
    const std::string input = test["input"];
    if (input.empty()) continue;  // "https:///x" cannot carry an empty host
    bool skipped = false;
    const auto failure =
        check_host_case(encode_host_ending_code_points(input), test["output"], skipped);
    ++(skipped ? tally.skipped : tally.ran);
    if (skipped) continue;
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
  RecordProperty("IdnaTestV2.json", tally.ran);
  report_skipped("IdnaTestV2.json", tally);
}

}  // namespace
}  // namespace zelto::url
