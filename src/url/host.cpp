#include "url/host.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "url/text.h"
#include "url/url.h"

namespace zelto::url {
namespace {

// Numbers past this are out of range for every IPv4 form; saturating keeps long digit runs cheap.
constexpr std::uint64_t kIpv4Saturation = std::uint64_t{1} << 40;

// "0x" or "0X" starts a hexadecimal number, another leading "0" an octal one.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is no number, which makes "1..2" fail in parse_ipv4.
  if (input.empty()) return std::nullopt;
  std::uint64_t value = 0;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    // A bare "0x" leaves no digits behind the prefix and so counts as 0.
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  for (char ch : input) {
    unsigned digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (radix == 16 && is_ascii_hex_digit(static_cast<unsigned char>(ch))) {
      digit = static_cast<unsigned>((ch | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // This catches 8 and 9 in an octal number, so "08" is rejected.
    if (digit >= radix) return std::nullopt;
    // With value at most 2^40, the next product stays far below 2^64. A saturated value is still
    // above the largest limit in parse_ipv4, 2^32, so it is rejected there.
    value = std::min(value * radix + digit, kIpv4Saturation);
  }
  return value;
}

// "%" is neither forbidden here nor in the C0 control set, so existing escapes pass through
// unchanged. Empty input gives an empty host, not a failure.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char ch : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  // The input is well-formed UTF-8, so encoding byte by byte equals encoding by code point.
  std::string out;
  out.reserve(input.size());
  for (char ch : input) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      percent_encode(b, kC0ControlSet, out);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  // The last label, or the one before it when the domain ends in ".".
  if (domain.ends_with('.')) {
    if (domain.size() == 1) return false;
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty()) {
    // Plain digits count even when they are no valid number: "1.08" is then sent to parse_ipv4 and
    // fails there, instead of passing as a domain.
    bool digits = true;
    for (char ch : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(ch));
    if (digits) return true;
  }
  // What can still match here is a hexadecimal label such as "0x1f"; an empty label does not.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // split_on_dots returns at least one part, so back() is valid. A single trailing dot is dropped;
  // a second one leaves an empty part that fails below.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::uint64_t numbers[4];
  const std::size_t count = parts.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last number fills all bytes the earlier ones leave: with four parts it must be below 2^8,
  // with two below 2^24, and with one below 2^32.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // The zero start matters: the embedded IPv4 branch adds onto these pieces, and the final swaps
  // move the unused zeros into the gap.
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Reading past the end gives a value that matches no character, so the lookahead below needs no
  // bounds checks.
  auto at = [&](std::size_t i) -> char32_t {
    return i < n ? static_cast<unsigned char>(input[i]) : 0xFFFFFFFF;
  };
  constexpr char32_t kEof = 0xFFFFFFFF;

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // "::" itself takes up one piece, so it stands for at least one zero piece.
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      const char32_t c = at(pointer);
      value = value * 0x10 + (is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal, so step back and read them again as decimal.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(pointer))) return std::nullopt;
        while (is_ascii_digit(at(pointer))) {
          const std::uint32_t number = at(pointer) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal bytes make one piece: 192 and then 168 give 192 * 256 + 168 = 0xC0A8. The
        // index therefore moves on only after the second and fourth byte.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single colon at the end is an error. In "1::" the second colon is still there, and the
      // next turn of the loop takes it as the compression.
      if (at(pointer) == kEof) return std::nullopt;
    } else if (at(pointer) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // The pieces after "::" move to the end of the address, last one first. For "1::2:3", compress
    // is 2 and piece_index is 4, so two swaps put 3 into piece 7 and 2 into piece 6.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out;
  constexpr char kHex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After an earlier piece one colon is already written, so one more completes the "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is written in any case, so a zero piece
      // outside the compressed run reads "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoding may leave ill-formed UTF-8; domain_to_ascii repairs it to U+FFFD, which
  // UTS #46 then rejects.
  auto ascii_domain = input.find('%') == std::string_view::npos
                          ? domain_to_ascii(input)
                          : domain_to_ascii(percent_decode(input));
  if (!ascii_domain) return std::nullopt;
  // This runs on the converted domain, so numbers that were percent-encoded are recognized as
  // well. A failed IPv4 parse rejects the host; it does not fall back to the domain.
  if (ends_in_a_number(*ascii_domain)) {
    const auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace zelto::url
