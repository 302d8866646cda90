/*
 * Converts text by calling the system twice, first to measure and then to fill, and cuts UTF-16 to
 * a length. Empty input, input too long for an int and a failed measurement all give an empty
 * string.
 */
#include "platform/win32/text.h"

#include <windows.h>

#include <limits>

namespace zelto::platform::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  // With an explicit size the input needs no terminator, and the length counts none.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// The result points into `text`, which must outlive it. For "A" and a surrogate pair, three units,
// a cut at 2 would end on the high surrogate, so only "A" is returned.
std::wstring_view cut_utf16(std::wstring_view text, std::size_t units) {
  if (text.size() <= units) return text;
  std::size_t end = units;
  // A high surrogate at the cut would lose its partner.
  if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
  return text.substr(0, end);
}

}  // namespace zelto::platform::win32
