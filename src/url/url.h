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

struct Url;

// The parser's steps, the only code that writes a record's parts.
namespace detail {
template <typename Char>
std::optional<Url> basic_parse(std::basic_string_view<Char> input, const Url* base);
void shorten_path(Url& url);
void append_path(const Url& url, std::string& out);
}  // namespace detail

// The URL record. The record's parts come as the parser left them (UTF-8, percent-encoded where
// the URL Standard encodes); href() and the getters after it give the strings of the URL API.
struct Url {
 public:
  const std::string& scheme() const { return scheme_; }  // without the ":"
  // Serialized: a domain, "1.2.3.4", "[::1]", or opaque; none for a URL without a host.
  const std::optional<std::string>& host_record() const { return host_; }
  std::optional<std::uint16_t> port_number() const { return port_; }       // never the default one
  const std::vector<std::string>& path_segments() const { return path_; }  // none when opaque
  const std::optional<std::string>& opaque_path() const { return opaque_path_; }
  const std::optional<std::string>& query() const { return query_; }        // without the "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // without the "#"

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

  friend bool operator==(const Url&, const Url&) = default;

 private:
  template <typename Char>
  friend std::optional<Url> detail::basic_parse(std::basic_string_view<Char> input,
                                                const Url* base);
  friend void detail::shorten_path(Url& url);
  friend void detail::append_path(const Url& url, std::string& out);

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // the segments; unused when opaque_path_ is set
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses UTF-8 `input` against `base` by the basic URL parser. Ill-formed UTF-8 reads as U+FFFD.
// A base, when given, must itself be a parsed URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The host parser's domain-to-ASCII step: UTS #46 ToASCII with the URL Standard's options, then
// the forbidden domain code point check. `domain` is UTF-8.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// Whether domains that are not ASCII can be converted: false where the system has no ICU (a
// Windows older than 10 1903), and then such a domain fails to parse while ASCII ones still work.
bool idna_available();

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace zelto::url
