#include "platform/win32/web_view.h"

#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/win32/hooks.h"
#include "platform/win32/state.h"
#include "platform/win32/text.h"

namespace zelto::platform {
namespace win32 {
namespace {

// The Evergreen runtime's client entry, per machine (a 32-bit key, also on 64-bit Windows) and per
// user.
constexpr const wchar_t* kRuntimeKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kRuntimeKeyWow =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-"
    L"00C3A9A7E4C5}";

constexpr const char* kDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

std::optional<std::string> registered_version(HKEY root, const wchar_t* key, DWORD flags) {
  wchar_t value[64];
  DWORD size = sizeof value;
  if (RegGetValueW(root, key, L"pv", RRF_RT_REG_SZ | flags, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring version(value);
  // An uninstalled runtime leaves its entry behind with no version.
  if (version.empty() || version == L"0.0.0.0") return std::nullopt;
  return narrow(version);
}

}  // namespace

bool needs_page(const WindowSpec& spec) {
  return !spec.url.empty();
}

std::optional<std::string> find_web_view_runtime() {
  struct Place {
    HKEY root;
    const wchar_t* key;
    DWORD flags;
  };
  const Place places[] = {
      {HKEY_LOCAL_MACHINE, kRuntimeKey, RRF_SUBKEY_WOW6432KEY},
      {HKEY_CURRENT_USER, kRuntimeKey, 0},
      {HKEY_CURRENT_USER, kRuntimeKeyWow, 0},
  };
  for (const Place& place : places) {
    if (auto version = registered_version(place.root, place.key, place.flags)) return version;
  }
  std::error_code error;
  const auto loader = program_file().parent_path() / L"WebView2Loader.dll";
  if (std::filesystem::is_regular_file(loader, error)) return "beside the program";
  return std::nullopt;
}

std::string refuse_without_web_view() {
  const std::wstring title = widen(app_name());
  if (const auto runtime = find_web_view_runtime()) {
    // The host that would use it is not part of this build: say so rather than start half a
    // program.
    hooks().tell_user(title, widen(app_name() +
                                   " cannot show its windows: this build has no "
                                   "WebView2 host yet, although the Microsoft Edge "
                                   "WebView2 Runtime is installed (" +
                                   *runtime + ")."));
    return "the Microsoft Edge WebView2 Runtime is installed (" + *runtime +
           "), but this build has no WebView2 host";
  }
  hooks().tell_user(title, widen(app_name() +
                                 " needs the Microsoft Edge WebView2 Runtime, which is not "
                                 "installed on this computer.\n\nInstall the Evergreen runtime "
                                 "from " +
                                 kDownloadPage + " and start " + app_name() + " again."));
  return std::string("the Microsoft Edge WebView2 Runtime is not installed (") + kDownloadPage +
         ")";
}

}  // namespace win32

// Without the host no window shows a page: nothing here has one to work on.

bool navigate(std::string_view, std::string_view) {
  return false;
}

std::optional<std::string> current_url(std::string_view) {
  return std::nullopt;
}

bool emit(std::string_view, std::string_view, std::string_view) {
  return false;
}

std::optional<std::string> cookie_header(std::string_view) {
  return std::nullopt;
}

}  // namespace zelto::platform
