#pragma once

// Code point and percent-encoding helpers shared by the URL and host parsers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::url {

// Appends the code points of `bytes` to `out`. Ill-formed sequences become U+FFFD, one per
// maximal subpart, as the WHATWG Encoding Standard's UTF-8 decoder does. With
// `drop_tab_newline`, U+0009, U+000A and U+000D are left out after decoding.
void decode_utf8(std::string_view bytes, std::u32string& out, bool drop_tab_newline = false);

// Writes the UTF-8 form of a scalar value; returns its length.
inline int encode_utf8(char32_t c, char (&bytes)[4]) {
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | (c >> 18));
  bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

inline void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(encode_utf8(c, bytes)));
}

// An ASCII code point set; every code point above U+007E belongs to each percent-encode set.
struct CodePointSet {
  std::uint64_t low = 0;   // U+0000 to U+003F
  std::uint64_t high = 0;  // U+0040 to U+007F

  constexpr bool contains(char32_t c) const {
    if (c < 0x40) return (low >> c) & 1;
    if (c < 0x80) return (high >> (c - 0x40)) & 1;
    return false;
  }
};

constexpr CodePointSet add(CodePointSet set, std::u32string_view code_points) {
  for (char32_t c : code_points) {
    if (c < 0x40) {
      set.low |= std::uint64_t{1} << c;
    } else {
      set.high |= std::uint64_t{1} << (c - 0x40);
    }
  }
  return set;
}

constexpr CodePointSet add_range(CodePointSet set, char32_t first, char32_t last) {
  for (char32_t c = first; c <= last; ++c) set = add(set, std::u32string_view(&c, 1));
  return set;
}

// The percent-encode sets of the WHATWG URL Standard (their ASCII part; see percent_encode).
inline constexpr CodePointSet kC0ControlSet = add(add_range({}, 0x00, 0x1F), U"\x7F");
inline constexpr CodePointSet kFragmentSet = add(kC0ControlSet, U" \"<>`");
inline constexpr CodePointSet kQuerySet = add(kC0ControlSet, U" \"#<>");
inline constexpr CodePointSet kSpecialQuerySet = add(kQuerySet, U"'");
inline constexpr CodePointSet kPathSet = add(kQuerySet, U"?^`{}");
inline constexpr CodePointSet kUserinfoSet = add(add_range(kPathSet, 0x5B, 0x5E), U"/:;=@|");
inline constexpr CodePointSet kComponentSet = add(add_range(kUserinfoSet, 0x24, 0x26), U"+,");

// Appends `c`, UTF-8 percent-encoded when it is in `set` or above U+007E.
inline void percent_encode(char32_t c, const CodePointSet& set, std::string& out) {
  if (c < 0x7F && !set.contains(c)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  char bytes[4];
  const int n = encode_utf8(c, bytes);
  for (int i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

// Splits on "." keeping empty items: "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_on_dots(std::string_view input);

// Percent-decodes bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

constexpr bool is_ascii_alpha(char32_t c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr char32_t ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
}

}  // namespace zelto::url
