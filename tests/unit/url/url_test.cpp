#include "url/url.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelto::url {
namespace {

// Reserving the full size first means the long inputs below are built without growing the string
// again and again. Zero times gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// What a domain that is not ASCII converts to: `converted` with ICU; without it (Windows before
// 10 1903, and wine) such a domain does not convert and its URL does not parse.
std::optional<std::string> with_icu(std::optional<std::string> converted) {
  return idna_available() ? converted : std::nullopt;
}

// An input that does not parse is recorded as a failure but does not end the test: the caller gets
// an Origin with default fields and its table goes on.
Origin origin_of(const std::string& input) {
  const auto url = parse(input);
  EXPECT_TRUE(url) << input;
  return url ? url->origin() : Origin{};
}

TEST(Origin, SameOriginOfParsedUrls) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Credentials, path, query and fragment take no part in an origin, while scheme, host and port
  // do. The second case parses to https, zelto.example and no port, since the host is lowercased
  // and 443 is the default for https; 8443 stays and makes the third differ.
  const Case cases[] = {
      {"https://zelto.example", "https://zelto.example/dashboard/login?next=1#top", true},
      {"https://zelto.example", "https://user:pw@ZELTO.example:443/x", true},
      {"https://zelto.example", "https://zelto.example:8443/", false},
      {"https://zelto.example", "http://zelto.example/", false},
      {"https://zelto.example", "wss://zelto.example/", false},
      {"https://zelto.example", "https://other.example/", false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/dashboard", true},
      {"http://127.0.0.1:8080", "http://0x7f.1:8080/", true},  // the same IPv4 address
      {"http://[::1]:80/", "http://[0:0::1]/", true},
      {"https://zelto.example", "blob:https://zelto.example/1234", true},
      {"https://zelto.example", "about:blank", false},
      {"about:blank", "about:blank", false},  // opaque: not even equal to itself
      {"data:text/plain,x", "data:text/plain,x", false},
      {"file:///tmp/x", "file:///tmp/x", false},
      {"mailto:a@zelto.example", "mailto:a@zelto.example", false},
      {"blob:data:text/plain,x", "blob:data:text/plain,x", false},
  };
  for (const Case& c : cases) {
    // Each side is parsed separately and both orders are tried, because the comparison has to be
    // symmetric.
    EXPECT_EQ(same_origin(origin_of(c.a), origin_of(c.b)), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_origin(origin_of(c.b), origin_of(c.a)), c.same) << c.b << " vs " << c.a;
  }
}

// The origins are built by hand because parsing an https URL drops 443. This way same_origin
// itself has to treat an empty port and 443 as equal, while 80 is still a different port for
// https.
TEST(Origin, DefaultPortWrittenOutCountsAsNoPort) {
  const Origin bare{.opaque = false, .scheme = "https", .host = "zelto.example", .port = {}};
  Origin explicit_port = bare;
  explicit_port.port = 443;
  Origin other_port = bare;
  other_port.port = 80;
  EXPECT_TRUE(same_origin(bare, explicit_port));
  EXPECT_TRUE(same_origin(explicit_port, bare));
  EXPECT_FALSE(same_origin(bare, other_port));
  // Scheme, host and port stay equal here, so the opaque flag alone must decide the result.
  Origin opaque = bare;
  opaque.opaque = true;
  EXPECT_FALSE(same_origin(opaque, opaque));
  EXPECT_FALSE(same_origin(opaque, bare));
}

TEST(Origin, BlobTakesTheOriginOfTheUrlItWraps) {
  struct Case {
    const char* input;
    const char* serialized;
  };
  // The text after "blob:" is parsed as a URL of its own, so the first case yields https, the host
  // and port 8443. An opaque origin is written as "null". The last case shows that a blob inside a
  // blob is not unwrapped a second time.
  const Case cases[] = {
      {"blob:https://zelto.example:8443/uuid", "https://zelto.example:8443"},
      {"blob:http://zelto.example/uuid", "http://zelto.example"},
      {"blob:ws://zelto.example/uuid", "null"},  // only http and https pass their origin on
      {"blob:ftp://zelto.example/uuid", "null"},
      {"blob:file:///tmp/x", "null"},
      {"blob:not a url", "null"},
      {"blob:blob:https://zelto.example/", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialize_origin(origin_of(c.input)), c.serialized) << c.input;
  }
}

TEST(Record, PathSegmentsAndOpaquePaths) {
  const auto url = parse("https://zelto.example/a/./b/%2E%2e/c/../d?q#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "d"}));
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(url->query(), "q");
  EXPECT_EQ(url->fragment(), "f");

  const auto mail = parse("mailto:someone@zelto.example");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->opaque_path(), "someone@zelto.example");
  EXPECT_FALSE(mail->host_record());

  // A base with an opaque path takes only a fragment.
  EXPECT_FALSE(parse("x", &*mail));
  const auto with_fragment = parse("#top", &*mail);
  ASSERT_TRUE(with_fragment);
  EXPECT_EQ(with_fragment->href(), "mailto:someone@zelto.example#top");
}

TEST(Record, ServiceAddresses) {
  struct Case {
    const char* input;
    const char* href;
  };
  // The doubled slash has to survive, since an empty path segment is significant. In the last case
  // the scheme and host become lower case and the default port goes.
  const Case cases[] = {
      {"https://zelto.example/dashboard/api/zelto/overview",
       "https://zelto.example/dashboard/api/zelto/overview"},
      {"https://zelto.example//dashboard/", "https://zelto.example//dashboard/"},
      {"http://127.0.0.1:8080/dashboard/login", "http://127.0.0.1:8080/dashboard/login"},
      {"HTTPS://Zelto.Example:443/prefix/dashboard", "https://zelto.example/prefix/dashboard"},
  };
  for (const Case& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href);
  }
  // With no base there is no scheme to inherit, so a relative path and empty text both fail.
  EXPECT_FALSE(parse("/dashboard"));
  EXPECT_FALSE(parse(""));
}

TEST(DomainToAscii, FastPathAndIdna) {
  EXPECT_EQ(domain_to_ascii("Zelto.EXAMPLE"), "zelto.example");
  EXPECT_EQ(domain_to_ascii("xn--a.example"), "xn--a.example");  // ASCII: not decoded
  EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                            "cher.example"),
            with_icu("xn--bcher-kva.example"));
  // U+1E9E maps to ß
  EXPECT_EQ(domain_to_ascii("\xE1\xBA\x9E.example"), with_icu("xn--zca.example"));
  // A Georgian capital
  EXPECT_EQ(domain_to_ascii("\xE1\x82\xA0.example"), with_icu("xn--rkj.example"));
  EXPECT_FALSE(domain_to_ascii("a<b.example"));
  EXPECT_FALSE(domain_to_ascii("a%b.example"));
  EXPECT_FALSE(domain_to_ascii("\xC3\xBC.xn--a"));  // not ASCII: every label is checked
  // A Punycode label must not decode to one that begins with "xn--" again.
  EXPECT_FALSE(domain_to_ascii("\xC3\xBC.xn--xn--a--gua"));
}

TEST(DomainToAscii, LongDomainsMatchShortOnes) {
  const std::string labels = repeat("\xC3\xBC.", 3000);
  EXPECT_EQ(domain_to_ascii(labels + "a"), with_icu(repeat("xn--tda.", 3000) + "a"));
  EXPECT_EQ(domain_to_ascii(labels), with_icu(repeat("xn--tda.", 3000)));
  // Right-to-left text in any label puts every label under the bidi rules, which a label
  // starting with a digit breaks.
  EXPECT_FALSE(domain_to_ascii("0a.\xD7\x90"));
  EXPECT_EQ(domain_to_ascii("0a." + labels + "a").has_value(), idna_available());
  EXPECT_FALSE(domain_to_ascii("0a." + labels + "\xD7\x90"));
}

// Inputs no caller should send; each must parse or fail, quickly, without crashing.
TEST(Hostile, IllFormedUtf8DecodesAsReplacementCharacters) {
  struct Case {
    std::string input;
    std::optional<std::string> href;
  };
  // U+FFFD is EF BF BD in UTF-8, and it appears percent-encoded in the href. A valid start that is
  // cut short, such as E2 82, gives one of them. Bytes that cannot begin a valid sequence count
  // singly, so F4 90 80 80 gives four.
  const std::string fffd = "%EF%BF%BD";
  const Case cases[] = {
      {"https://h/\xFF", "https://h/" + fffd},
      {"https://h/\xE2\x82", "https://h/" + fffd},  // truncated: one U+FFFD for the whole
      {"https://h/\xE2\x82z", "https://h/" + fffd + "z"},
      {"https://h/\xC0\xAF", "https://h/" + fffd + fffd},                        // overlong "/"
      {"https://h/\xED\xA0\x80", "https://h/" + fffd + fffd + fffd},             // UTF-16 surrogate
      {"https://h/\xF4\x90\x80\x80", "https://h/" + fffd + fffd + fffd + fffd},  // > U+10FFFF
      {"https://h/?\x80#\xBF", "https://h/?" + fffd + "#" + fffd},
      {"https://h/\xE2\t\x82", "https://h/" + fffd + fffd},  // a tab still breaks the sequence
      {"sc:\xFF", "sc:" + fffd},
      {"sc://\xFF/", "sc://" + fffd + "/"},
      {"https://\xFF/", std::nullopt},  // U+FFFD is no domain code point
      {"https://%FF/", std::nullopt},   // nor after percent-decoding
      {"https://h\xC3/", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto url = parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url) << c.input;
      continue;
    }
    // A failed ASSERT leaves the whole test, not just this case, because the next line
    // dereferences the result.
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), *c.href);
  }
}

TEST(Hostile, OddCodePoints) {
  struct Case {
    std::string input;
    std::optional<std::string> href;
  };
  const Case cases[] = {
      {std::string("https://h/a\0b", 13), "https://h/a%00b"},
      {std::string("https://h\0/", 11), std::nullopt},
      {std::string("sc://h\0/", 8), std::nullopt},
      {"https://h/\xE2\x80\xAE\xE2\x80\x8F", "https://h/%E2%80%AE%E2%80%8F"},  // bidi controls
      {"https://h\xE2\x80\xAE.example/", std::nullopt},
      {"https://h/\xEF\xBF\xBF?\xEF\xB7\x90", "https://h/%EF%BF%BF?%EF%B7%90"},  // noncharacters
      {"https://h/#\xEF\xBF\xBD", "https://h/#%EF%BF%BD"},
      {"https://h\xEF\xBF\xBE/", std::nullopt},
      {"https://\xE2\x80\x8D.example/", std::nullopt},  // a lone zero width joiner
  };
  for (const Case& c : cases) {
    const auto url = parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url) << c.input;
      continue;
    }
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), *c.href);
  }
}

TEST(Hostile, HugeInputs) {
  const std::string megabyte(1 << 20, 'a');

  const auto long_path = parse("https://h/" + megabyte);
  ASSERT_TRUE(long_path);
  EXPECT_EQ(long_path->pathname().size(), megabyte.size() + 1);

  const auto many_segments = parse("https://h/" + repeat("a/", 1 << 17));
  ASSERT_TRUE(many_segments);
  EXPECT_EQ(many_segments->path_segments().size(), (std::size_t{1} << 17) + 1);

  for (const char* dots : {"../", "%2e%2e/", "%2E./", "./"}) {
    const auto url = parse("https://h/a/" + repeat(dots, 100000) + "x");
    ASSERT_TRUE(url) << dots;
    EXPECT_EQ(url->href(), std::string(dots) == "./" ? "https://h/a/x" : "https://h/x") << dots;
  }
  const auto file = parse("file:///C:/" + repeat("../", 100000) + "x");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->href(), "file:///C:/x");  // the drive letter is never popped

  const auto long_host = parse("https://" + megabyte + "/");
  ASSERT_TRUE(long_host);
  EXPECT_EQ(long_host->hostname(), megabyte);

  const auto long_query = parse("https://h/?" + repeat("\xC3\xBC", 1 << 19));
  ASSERT_TRUE(long_query);
  EXPECT_EQ(long_query->search(), "?" + repeat("%C3%BC", 1 << 19));

  EXPECT_FALSE(parse("https://" + repeat("@", 1 << 20) + "/"));
  EXPECT_FALSE(parse("https://h:" + std::string(1 << 20, '0') + "1x/"));
  const auto padded_port = parse("https://h:" + std::string(1 << 20, '0') + "1/");
  ASSERT_TRUE(padded_port);
  EXPECT_EQ(padded_port->port(), "1");
  EXPECT_FALSE(parse("https://[" + repeat("1:", 1 << 19) + "]/"));
  EXPECT_FALSE(parse("https://" + repeat("1.", 1 << 19) + "1/"));
  // Long non-ASCII hosts reach ICU, whose Punycode refuses very long labels.
  EXPECT_FALSE(parse("https://" + repeat("\xC3\xBC", 1 << 16) + "/"));
  const auto many_labels = parse("https://" + repeat("\xC3\xBC.", 1 << 16) + "/");
  EXPECT_EQ(many_labels ? std::optional(many_labels->hostname()) : std::nullopt,
            with_icu(repeat("xn--tda.", 1 << 16)));
}

}  // namespace
}  // namespace zelto::url
