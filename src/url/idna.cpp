// Domain to ASCII through ICU's UTS #46 implementation (url/icu.h says where ICU comes from).

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/host.h"
#include "url/icu.h"
#include "url/text.h"
#include "url/url.h"

namespace zelto::url {
namespace {

// ICU's functions and the one converter, both present or both null.
struct Uts46 {
  const icu::Functions* icu = nullptr;
  const icu::Idna* idna = nullptr;
};

Uts46 uts46() {
  // Never closed: another thread may still be parsing while the process exits.
  static const Uts46 converter = [] {
    const icu::Functions* icu = icu::functions();
    if (icu == nullptr) return Uts46{};
    icu::ErrorCode status = icu::kZeroError;
    const icu::Idna* handle =
        icu->open_uts46(icu::kCheckBidi | icu::kCheckContextJ | icu::kNontransitionalToAscii |
                            icu::kNontransitionalToUnicode,
                        &status);
    if (icu::failed(status) || handle == nullptr) return Uts46{};
    return Uts46{icu, handle};
  }();
  return converter;
}

// Errors of checks that the URL Standard switches off (CheckHyphens and VerifyDnsLength are
// false) but ICU always runs.
constexpr std::uint32_t kIgnoredIdnaErrors =
    icu::kErrorEmptyLabel | icu::kErrorLabelTooLong | icu::kErrorDomainNameTooLong |
    icu::kErrorLeadingHyphen | icu::kErrorTrailingHyphen | icu::kErrorHyphen34;

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Whether a Punycode label of `ascii` decodes to a label that itself begins with "xn--".
bool has_nested_ace_label(const Uts46& converter, std::string_view ascii) {
  for (std::string_view label : split_on_dots(ascii)) {
    if (!starts_with_ace_prefix(label)) continue;
    std::string decoded(label.size() * 4 + 16, '\0');
    icu::ErrorCode status = icu::kZeroError;
    icu::Info info;
    const int32_t length = converter.icu->label_to_unicode(
        converter.idna, label.data(), static_cast<int32_t>(label.size()), decoded.data(),
        static_cast<int32_t>(decoded.size()), &info, &status);
    if (icu::failed(status)) continue;
    decoded.resize(static_cast<std::size_t>(length));
    if (starts_with_ace_prefix(decoded)) return true;
  }
  return false;
}

// One ICU call, to ASCII or to Unicode; `errors` receives ICU's error bits.
std::optional<std::string> run_uts46(const Uts46& converter, std::string_view name, bool to_ascii,
                                     std::uint32_t& errors) {
  std::string out(name.size() * 2 + 16, '\0');
  while (true) {
    icu::ErrorCode status = icu::kZeroError;
    icu::Info info;
    const icu::ConvertUtf8 convert =
        to_ascii ? converter.icu->name_to_ascii : converter.icu->name_to_unicode;
    const int32_t length = convert(converter.idna, name.data(), static_cast<int32_t>(name.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == icu::kBufferOverflowError && static_cast<std::size_t>(length) > out.size()) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (icu::failed(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    errors = info.errors;
    return out;
  }
}

bool has_right_to_left(const Uts46& converter, std::string_view utf8) {
  std::u32string code_points;
  decode_utf8(utf8, code_points);
  for (char32_t c : code_points) {
    const icu::Direction direction = converter.icu->char_direction(static_cast<std::int32_t>(c));
    if (direction == icu::kRightToLeft || direction == icu::kRightToLeftArabic ||
        direction == icu::kArabicNumber) {
      return true;
    }
  }
  return false;
}

// ToASCII of whole labels. With `bidi_domain`, the bidi rules apply to every label even when
// these labels hold no right-to-left text themselves.
std::optional<std::string> labels_to_ascii(const Uts46& converter, std::string_view labels,
                                           bool bidi_domain) {
  // A Hebrew label makes ICU treat the domain as a bidi domain; it is cut off again below.
  constexpr std::string_view kHebrewLabel = ".\xD7\x90";
  constexpr std::string_view kHebrewLabelAscii = ".xn--4db";
  std::string input(labels);
  if (bidi_domain) input += kHebrewLabel;
  std::uint32_t errors = 0;
  auto out = run_uts46(converter, input, /*to_ascii=*/true, errors);
  if (!out || (errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
  if (bidi_domain) {
    if (!out->ends_with(kHebrewLabelAscii)) return std::nullopt;
    out->resize(out->size() - kHebrewLabelAscii.size());
  }
  // Without CheckHyphens a label still must not decode to one that begins with "xn--"; ICU
  // reports that only as a hyphen error, which is ignored above.
  if ((errors & icu::kErrorHyphen34) != 0 && has_nested_ace_label(converter, *out)) {
    return std::nullopt;
  }
  return out;
}

// ICU rewrites the rest of its output for every label it converts, which is quadratic in the
// number of labels; a long domain therefore goes through in pieces of whole labels.
constexpr std::size_t kPieceBytes = 4096;

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  // Without ICU a domain that is not ASCII cannot be converted: the host does not parse.
  const Uts46 converter = uts46();
  if (converter.icu == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  if (domain.size() <= kPieceBytes) return labels_to_ascii(converter, domain, false);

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
    const auto unicode = run_uts46(converter, pieces[i], /*to_ascii=*/false, errors);
    bidi_domain = unicode && has_right_to_left(converter, *unicode);
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto ascii = labels_to_ascii(converter, pieces[i], bidi_domain);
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

bool idna_available() {
  return uts46().icu != nullptr;
}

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
