#pragma once

// The few ICU C functions domain_to_ascii needs, with ICU's C types and constants declared here
// as ICU's stable C interface defines them: where they come from (linked at build time, or the
// system's library loaded at run time) differs by platform, the code that uses them does not.

#include <cstdint>

namespace zelto::url::icu {

struct Idna;               // ICU's UIDNA, opaque
using ErrorCode = int;     // UErrorCode, an enum of int size
using Direction = int;     // UCharDirection, likewise
using Bool = std::int8_t;  // UBool

struct Info {  // UIDNAInfo
  std::int16_t size = sizeof(Info);
  Bool is_transitional_different = 0;
  Bool reserved_b3 = 0;
  std::uint32_t errors = 0;
  std::int32_t reserved_i2 = 0;
  std::int32_t reserved_i3 = 0;
};

inline constexpr ErrorCode kZeroError = 0;
inline constexpr ErrorCode kBufferOverflowError = 15;
constexpr bool failed(ErrorCode code) {
  return code > kZeroError;
}

// Options of uidna_openUTS46.
inline constexpr std::uint32_t kCheckBidi = 0x4;
inline constexpr std::uint32_t kCheckContextJ = 0x8;
inline constexpr std::uint32_t kNontransitionalToAscii = 0x10;
inline constexpr std::uint32_t kNontransitionalToUnicode = 0x20;

// Bits of Info::errors.
inline constexpr std::uint32_t kErrorEmptyLabel = 0x1;
inline constexpr std::uint32_t kErrorLabelTooLong = 0x2;
inline constexpr std::uint32_t kErrorDomainNameTooLong = 0x4;
inline constexpr std::uint32_t kErrorLeadingHyphen = 0x8;
inline constexpr std::uint32_t kErrorTrailingHyphen = 0x10;
inline constexpr std::uint32_t kErrorHyphen34 = 0x20;

// Values of Direction.
inline constexpr Direction kRightToLeft = 1;
inline constexpr Direction kArabicNumber = 5;
inline constexpr Direction kRightToLeftArabic = 13;

// uidna_nameToASCII_UTF8 and its siblings.
using ConvertUtf8 = std::int32_t (*)(const Idna* idna, const char* name, std::int32_t length,
                                     char* dest, std::int32_t capacity, Info* info,
                                     ErrorCode* error);

struct Functions {
  Idna* (*open_uts46)(std::uint32_t options, ErrorCode* error);
  ConvertUtf8 name_to_ascii;
  ConvertUtf8 name_to_unicode;
  ConvertUtf8 label_to_unicode;
  Direction (*char_direction)(std::int32_t c);
};

// ICU's functions, or null where the system has no ICU. Safe to call from any thread.
const Functions* functions();

}  // namespace zelto::url::icu
