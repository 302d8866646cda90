// The system's ICU, which Windows 10 1903 and later ship as icu.dll with unversioned C names.

#include "url/icu.h"

#include <windows.h>

namespace zelto::url::icu {
namespace {

template <typename Function>
bool find(HMODULE library, const char* name, Function& function) {
  // Through the one pointer type that converts to every function type without a warning.
  const auto address = reinterpret_cast<void (*)()>(::GetProcAddress(library, name));
  function = reinterpret_cast<Function>(address);
  return function != nullptr;
}

Functions load() {
  // Only System32: a library of that name beside the program or in the working folder is never
  // the one loaded.
  HMODULE library = ::LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  Functions loaded{};
  if (library == nullptr) return loaded;
  const bool complete = find(library, "uidna_openUTS46", loaded.open_uts46) &&
                        find(library, "uidna_nameToASCII_UTF8", loaded.name_to_ascii) &&
                        find(library, "uidna_nameToUnicodeUTF8", loaded.name_to_unicode) &&
                        find(library, "uidna_labelToUnicodeUTF8", loaded.label_to_unicode) &&
                        find(library, "u_charDirection", loaded.char_direction);
  if (!complete) {
    ::FreeLibrary(library);
    return Functions{};
  }
  // Never freed: the converter made from it is never closed either.
  return loaded;
}

}  // namespace

const Functions* functions() {
  static const Functions loaded = load();
  return loaded.open_uts46 != nullptr ? &loaded : nullptr;
}

}  // namespace zelto::url::icu
