#pragma once

// Host parsing of the WHATWG URL Standard. Hosts are kept in their serialized form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// `input` is well-formed UTF-8. `is_opaque` is true for URLs of non-special schemes.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
bool ends_in_a_number(std::string_view domain);

std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);  // without brackets

constexpr bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

}  // namespace zelto::url
