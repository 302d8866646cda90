#include "lib/app.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "lib/manifest.h"

namespace zelto {
namespace {

// Never through the ANSI code page, which cannot hold every name.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::optional<std::filesystem::path> settings_path() {
  PWSTR folder = nullptr;
  const HRESULT found =
      ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  // The folder is released whatever the answer, as the call's contract asks.
  std::wstring base = SUCCEEDED(found) && folder != nullptr ? folder : L"";
  ::CoTaskMemFree(folder);
  if (base.empty()) return std::nullopt;
  return std::filesystem::path(base) / widen(kAppId) / L"settings.json";
}

}  // namespace zelto
