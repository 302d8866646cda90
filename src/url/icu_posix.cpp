// ICU linked at build time.

#include "url/icu.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <cstddef>

namespace zelto::url::icu {
namespace {

// The declarations in icu.h must match ICU's own; the Windows build, which has no ICU headers,
// relies on them.
static_assert(sizeof(Info) == sizeof(UIDNAInfo));
// Equal sizes alone would not show a field that had moved, and `errors` is read by position.
static_assert(offsetof(Info, errors) == offsetof(UIDNAInfo, errors));
static_assert(sizeof(Bool) == sizeof(UBool));
static_assert(sizeof(ErrorCode) == sizeof(UErrorCode));
// Enum values cross the interface as plain int, so the sizes must agree.
static_assert(sizeof(Direction) == sizeof(UCharDirection));
static_assert(kZeroError == U_ZERO_ERROR && kBufferOverflowError == U_BUFFER_OVERFLOW_ERROR);
static_assert(kCheckBidi == UIDNA_CHECK_BIDI && kCheckContextJ == UIDNA_CHECK_CONTEXTJ &&
              kNontransitionalToAscii == UIDNA_NONTRANSITIONAL_TO_ASCII &&
              kNontransitionalToUnicode == UIDNA_NONTRANSITIONAL_TO_UNICODE);
static_assert(kErrorEmptyLabel == UIDNA_ERROR_EMPTY_LABEL &&
              kErrorLabelTooLong == UIDNA_ERROR_LABEL_TOO_LONG &&
              kErrorDomainNameTooLong == UIDNA_ERROR_DOMAIN_NAME_TOO_LONG &&
              kErrorLeadingHyphen == UIDNA_ERROR_LEADING_HYPHEN &&
              kErrorTrailingHyphen == UIDNA_ERROR_TRAILING_HYPHEN &&
              kErrorHyphen34 == UIDNA_ERROR_HYPHEN_3_4);
static_assert(kRightToLeft == U_RIGHT_TO_LEFT && kArabicNumber == U_ARABIC_NUMBER &&
              kRightToLeftArabic == U_RIGHT_TO_LEFT_ARABIC);

// ICU's types are distinct from the declared ones, so each call passes through a copy.
template <auto convert>
std::int32_t convert_utf8(const Idna* idna, const char* name, std::int32_t length, char* dest,
                          std::int32_t capacity, Info* info, ErrorCode* error) {
  // The incoming code is handed on, not reset: ICU functions do nothing when it already holds a
  // failure.
  UErrorCode status = static_cast<UErrorCode>(*error);
  // The initializer sets the size field, which ICU checks before it fills the struct.
  UIDNAInfo icu_info = UIDNA_INFO_INITIALIZER;
  const std::int32_t written = convert(reinterpret_cast<const UIDNA*>(idna), name, length, dest,
                                       capacity, &icu_info, &status);
  // Only these two fields carry results; the caller's size and reserved fields stay as they were.
  info->is_transitional_different = icu_info.isTransitionalDifferent;
  info->errors = icu_info.errors;
  *error = status;
  // On kBufferOverflowError this is the length the full result needs, so it can exceed `capacity`.
  return written;
}

// Idna is never defined, so the pointer is only passed around and cast back to UIDNA in
// convert_utf8.
Idna* open_uts46(std::uint32_t options, ErrorCode* error) {
  UErrorCode status = static_cast<UErrorCode>(*error);
  UIDNA* idna = uidna_openUTS46(options, &status);
  *error = status;
  return reinterpret_cast<Idna*>(idna);
}

Direction char_direction(std::int32_t c) {
  return u_charDirection(c);
}

// Each ICU function is a template argument, so every instantiation is a plain function that fits
// the ConvertUtf8 pointer without extra state.
constexpr Functions kLinked{
    .open_uts46 = open_uts46,
    .name_to_ascii = convert_utf8<uidna_nameToASCII_UTF8>,
    .name_to_unicode = convert_utf8<uidna_nameToUnicodeUTF8>,
    .label_to_unicode = convert_utf8<uidna_labelToUnicodeUTF8>,
    .char_direction = char_direction,
};

}  // namespace

// Never null here, as ICU is linked in. The table is a compile-time constant, so no first call has
// to set it up and threads share it without locking.
const Functions* functions() {
  return &kLinked;
}

}  // namespace zelto::url::icu
