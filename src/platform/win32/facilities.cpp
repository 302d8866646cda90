// Notifications, the opener and start at login.

#include <windows.h>

#include <utility>

#include "platform/win32/autostart.h"
#include "platform/win32/hooks.h"
#include "platform/win32/state.h"
#include "platform/win32/text.h"
#include "platform/win32/tray.h"

namespace zelto::platform {
namespace win32 {
namespace {

// Only the web and mail go to the system: its default handler runs programs and files as
// readily as it opens a browser. ASCII letters in any case, as URL schemes compare.
bool may_open(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (scheme != "https" && scheme != "mailto") return false;
  // A URL as the program writes one has no spaces or controls; the handler's command line would
  // split at them.
  for (const char c : uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace
}  // namespace win32

void notify(std::string_view title, std::string_view body) {
  post([t = win32::widen(title), b = win32::widen(body)] { win32::tray_balloon(t, b); });
}

bool open_uri(std::string_view uri) {
  if (!win32::may_open(uri)) return false;
  const std::wstring wide = win32::widen(uri);
  bool launched = false;
  const auto launch = [&] { launched = win32::hooks().launch(wide); };
  // The system's handler wants the UI thread's apartment when there is one.
  if (win32::loop_running()) {
    call(launch);
  } else {
    launch();
  }
  return launched;
}

Result<void> set_autostart(bool enabled) {
  const std::wstring name = win32::widen(win32::app_name());
  if (!enabled) return win32::remove_run_value(name);
  const auto program = win32::program_file();
  if (program.empty()) return fail("cannot find the program's own file");
  return win32::write_run_value(name,
                                win32::run_command(program, win32::shell().config.autostart_args));
}

std::optional<bool> autostart_registered() {
  return win32::run_value_registered(win32::widen(win32::app_name()));
}

}  // namespace zelto::platform
