// Domain to ASCII through ICU's UTS #46 implementation.

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/host.h"
#include "url/text.h"
#include "url/url.h"

namespace zelto::url {
namespace {

const UIDNA* uts46() {
  // Never closed: another thread may still be parsing while the process exits.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* handle =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? handle : nullptr;
  }();
  return idna;
}

// Errors of checks that the URL Standard switches off (CheckHyphens and VerifyDnsLength are
// false) but ICU always runs.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Whether a Punycode label of `ascii` decodes to a label that itself begins with "xn--".
bool has_nested_ace_label(const UIDNA* idna, std::string_view ascii) {
  for (std::string_view label : split_on_dots(ascii)) {
    if (!starts_with_ace_prefix(label)) continue;
    std::string decoded(label.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_labelToUnicodeUTF8(
        idna, label.data(), static_cast<int32_t>(label.size()), decoded.data(),
        static_cast<int32_t>(decoded.size()), &info, &status);
    if (U_FAILURE(status)) continue;
    decoded.resize(static_cast<std::size_t>(length));
    if (starts_with_ace_prefix(decoded)) return true;
  }
  return false;
}

// One ICU call, to ASCII or to Unicode; `errors` receives ICU's error bits.
std::optional<std::string> run_uts46(const UIDNA* idna, std::string_view name, bool to_ascii,
                                     std::uint32_t& errors) {
  std::string out(name.size() * 2 + 16, '\0');
  while (true) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const auto convert = to_ascii ? uidna_nameToASCII_UTF8 : uidna_nameToUnicodeUTF8;
    const int32_t length = convert(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && static_cast<std::size_t>(length) > out.size()) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    errors = info.errors;
    return out;
  }
}

bool has_right_to_left(std::string_view utf8) {
  std::u32string code_points;
  decode_utf8(utf8, code_points);
  for (char32_t c : code_points) {
    const UCharDirection direction = u_charDirection(static_cast<UChar32>(c));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
        direction == U_ARABIC_NUMBER) {
      return true;
    }
  }
  return false;
}

// ToASCII of whole labels. With `bidi_domain`, the bidi rules apply to every label even when
// these labels hold no right-to-left text themselves.
std::optional<std::string> labels_to_ascii(const UIDNA* idna, std::string_view labels,
                                           bool bidi_domain) {
  // A Hebrew label makes ICU treat the domain as a bidi domain; it is cut off again below.
  constexpr std::string_view kHebrewLabel = ".\xD7\x90";
  constexpr std::string_view kHebrewLabelAscii = ".xn--4db";
  std::string input(labels);
  if (bidi_domain) input += kHebrewLabel;
  std::uint32_t errors = 0;
  auto out = run_uts46(idna, input, /*to_ascii=*/true, errors);
  if (!out || (errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
  if (bidi_domain) {
    if (!out->ends_with(kHebrewLabelAscii)) return std::nullopt;
    out->resize(out->size() - kHebrewLabelAscii.size());
  }
  // Without CheckHyphens a label still must not decode to one that begins with "xn--"; ICU
  // reports that only as a hyphen error, which is ignored above.
  if ((errors & UIDNA_ERROR_HYPHEN_3_4) != 0 && has_nested_ace_label(idna, *out)) {
    return std::nullopt;
  }
  return out;
}

// ICU rewrites the rest of its output for every label it converts, which is quadratic in the
// number of labels; a long domain therefore goes through in pieces of whole labels.
constexpr std::size_t kPieceBytes = 4096;

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  if (domain.size() <= kPieceBytes) return labels_to_ascii(idna, domain, false);

  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= domain.size()) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    // Take further labels while the piece stays short.
    while (end < domain.size()) {
      const std::size_t next = std::min(domain.find('.', end + 1), domain.size());
      if (next - start > kPieceBytes) break;
      end = next;
    }
    pieces.push_back(domain.substr(start, end - start));
    start = end + 1;
  }
  // Whether any label holds right-to-left text decides for all labels, so it is settled first.
  bool bidi_domain = false;
  for (std::size_t i = 0; i < pieces.size() && !bidi_domain; ++i) {
    std::uint32_t errors = 0;
    const auto unicode = run_uts46(idna, pieces[i], /*to_ascii=*/false, errors);
    bidi_domain = unicode && has_right_to_left(*unicode);
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto ascii = labels_to_ascii(idna, pieces[i], bidi_domain);
    if (!ascii) return std::nullopt;
    if (i > 0) out.push_back('.');
    out += *ascii;
  }
  return out;
}

// Code points whose UTS #46 mapping changed between Unicode 15.0, which ICU 72 implements, and
// Unicode 17.0 (IdnaMappingTable.txt of both versions compared, limited to code points that ICU 72
// knows). ICU 72 disallows all but U+1E9E, which it maps to "ss". Mapping them before ICU does is
// harmless with a newer ICU, which maps them the same way. U+1806 became valid as well; no
// mapping can express that, so it stays rejected. A target of 0 means the code point is ignored.
struct Remap {
  char32_t from;
  char32_t to;
};

constexpr Remap kUts46Updates[] = {
    {0x04C0, 0x04CF},   {0x115F, 0},       {0x1160, 0},       {0x17B4, 0},       {0x17B5, 0},
    {0x180E, 0},        {0x1E9E, 0x00DF},  {0x2061, 0},       {0x2062, 0},       {0x2063, 0},
    {0x206A, 0},        {0x206B, 0},       {0x206C, 0},       {0x206D, 0},       {0x206E, 0},
    {0x206F, 0},        {0x2132, 0x214E},  {0x2183, 0x2184},  {0x3164, 0},       {0xFFA0, 0},
    {0x1D173, 0},       {0x1D174, 0},      {0x1D175, 0},      {0x1D176, 0},      {0x1D177, 0},
    {0x1D178, 0},       {0x1D179, 0},      {0x1D17A, 0},      {0x2F868, 0x36FC}, {0x2F874, 0x5F53},
    {0x2F91F, 0x243AB}, {0x2F95F, 0x7AEE}, {0x2F9BF, 0x45D7},
};

std::optional<char32_t> updated_mapping(char32_t c) {
  // Georgian capitals U+10A0 to U+10C5 map to their Nuskhuri small letters.
  if (c >= 0x10A0 && c <= 0x10C5) return c + (0x2D00 - 0x10A0);
  for (const Remap& remap : kUts46Updates) {
    if (remap.from == c) return remap.to;
  }
  return std::nullopt;
}

// Repairs ill-formed UTF-8 to U+FFFD and applies kUts46Updates.
std::string prepare_for_uts46(std::string_view domain) {
  std::u32string code_points;
  decode_utf8(domain, code_points);
  std::string out;
  out.reserve(domain.size());
  for (char32_t c : code_points) {
    if (c < 0x4C0) {
      append_utf8(c, out);
    } else if (const auto mapped = updated_mapping(c)) {
      if (*mapped != 0) append_utf8(*mapped, out);
    } else {
      append_utf8(c, out);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });

  std::string result;
  if (ascii) {
    // An ASCII domain is only lower-cased: its "xn--" labels are neither decoded nor checked,
    // as in browsers and the current URL Standard.
    result.resize(domain.size());
    std::transform(domain.begin(), domain.end(), result.begin(), [](char ch) {
      return static_cast<char>(ascii_lower(static_cast<unsigned char>(ch)));
    });
  } else {
    auto converted = uts46_to_ascii(prepare_for_uts46(domain));
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  if (result.empty()) return std::nullopt;
  for (char ch : result) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 || is_forbidden_domain_code_point(b)) return std::nullopt;
  }
  return result;
}

}  // namespace zelto::url
