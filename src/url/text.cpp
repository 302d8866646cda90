/*
 * Decodes UTF-8, splits text on dots and undoes percent-encoding. decode_utf8 filters what
 * for_each_code_point emits, and that template repairs ill-formed bytes as it walks them.
 * Malformed input is not reported to the caller: it becomes U+FFFD or stays as it was.
 */
#include "url/text.h"

namespace zelto::url {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Calls `emit` for every code point of `bytes`, decoding as the WHATWG UTF-8 decoder does.
template <typename Emit>
void for_each_code_point(std::string_view bytes, Emit&& emit) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      emit(static_cast<char32_t>(lead));
      ++i;
      continue;
    }
    int needed = 0;
    char32_t c = 0;
    // These bounds apply to the next byte only. Raising the lower one after 0xE0 or 0xF0 rejects
    // overlong forms, such as E0 80 80 for U+0000.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;  // no surrogates
      needed = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
      needed = 3;
      c = lead & 0x07;
    } else {
      emit(kReplacement);
      ++i;
      continue;
    }
    ++i;
    int seen = 0;
    while (seen < needed) {
      if (i >= n) break;
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < lower || b > upper) break;
      lower = 0x80;
      upper = 0xBF;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      c = (c << 6) | (b & 0x3F);
      ++seen;
      ++i;
    }
    // An interrupted sequence is one U+FFFD; the byte that interrupted it is read afresh.
    emit(seen == needed ? c : kReplacement);
  }
}

}  // namespace

void decode_utf8(std::string_view bytes, std::u32string& out, bool drop_tab_newline) {
  // Each code point uses at least one byte, so this is enough room.
  out.reserve(out.size() + bytes.size());
  for_each_code_point(bytes, [&](char32_t c) {
    if (drop_tab_newline && (c == '\t' || c == '\n' || c == '\r')) return;
    out.push_back(c);
  });
}

// "Strictly split" on ".", as the URL Standard says.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      // Input without a dot, even empty input, gives one part, so the result is never empty.
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      // The decoded byte is not looked at again, so "%2541" becomes "%41" and not "A".
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace zelto::url
