#pragma once

// URL parsing, serializing and origins by the WHATWG URL Standard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::url {

// A tuple origin (scheme, host, port) or an opaque one.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;  // serialized
  std::optional<std::uint16_t> port;
};

// Opaque origins equal nothing, themselves included. A port equal to the scheme's default port
// counts as no port.
bool same_origin(const Origin& a, const Origin& b);

// "null" for an opaque origin, else scheme "://" host [":" port].
std::string serialize_origin(const Origin& origin);

// The URL record. The fields carry the record's parts as the parser left them (UTF-8,
// percent-encoded where the URL Standard encodes); the getters without the trailing underscore give
// the strings of the URL API.
struct Url {
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;    // serialized: a domain, "1.2.3.4", "[::1]", or opaque
  std::optional<std::uint16_t> port_;  // never the scheme's default port
  std::vector<std::string> path_;      // the segments; unused when opaque_path_ is set
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  bool includes_credentials() const { return !username_.empty() || !password_.empty(); }

  std::string href() const;
  std::string protocol() const;
  std::string username() const { return username_; }
  std::string password() const { return password_; }
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  Origin origin() const;
};

// Parses UTF-8 `input` against `base` by the basic URL parser. Ill-formed UTF-8 reads as U+FFFD.
// A base, when given, must itself be a parsed URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The host parser's domain-to-ASCII step: UTS #46 ToASCII with the URL Standard's options, then
// the forbidden domain code point check. `domain` is UTF-8.
std::optional<std::string> domain_to_ascii(std::string_view domain);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace zelto::url
