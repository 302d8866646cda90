#include "platform/bridge/page_script.h"

namespace zelto::platform::bridge {
namespace {

constexpr std::string_view listen_part = R"js(  const listeners = new Map();

  const listen = (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("listen needs a function");
    const name = String(event);
    let entries = listeners.get(name);
    if (!entries) listeners.set(name, (entries = new Set()));
    const entry = (message) => handler(message);
    entries.add(entry);
    return () => {
      entries.delete(entry);
    };
  };

  const dispatch = (event, payload) => {
    const entries = listeners.get(event);
    if (!entries) return;
    for (const entry of [...entries]) {
      try {
        entry({ event, payload });
      } catch (error) {
        reportError(error);
      }
    }
  };
)js";

}  // namespace

std::string with_listen(std::string_view script) {
  std::string out(script);
  const std::string_view marker = "  @LISTEN@\n";
  if (const auto at = out.find(marker); at != std::string::npos) {
    out.replace(at, marker.size(), listen_part);
  }
  return out;
}

}  // namespace zelto::platform::bridge
