#pragma once

// Text between the program's UTF-8 and Windows' UTF-16.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelto::platform::win32 {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The longest start of `text` of at most `units` UTF-16 units that does not split a surrogate
// pair: what fits a fixed field of the shell's structures, its terminator not counted.
std::wstring_view cut_utf16(std::wstring_view text, std::size_t units);

}  // namespace zelto::platform::win32
