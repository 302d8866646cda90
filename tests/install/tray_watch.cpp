// tray_watch: a tray host on the session bus for the install test. It owns the
// StatusNotifierWatcher name (so the program under test shows a StatusNotifierItem, as under a
// panel), prints "watching" once it does, then "registered SERVICE" when the first item registers
// and "tooltip TEXT" each time the item's tooltip text changes, one line each, flushed at once.
// It runs until it is killed.

#include <cstdio>
#include <optional>
#include <string>

#include "program/e2e/sni_host.h"

int main() {
  using namespace std::chrono_literals;
  zelto::e2e::SniHost host;
  if (!host.ok()) {
    std::fprintf(stderr, "tray_watch: cannot own the watcher's name\n");
    return 2;
  }
  std::printf("watching\n");
  std::fflush(stdout);

  std::optional<zelto::e2e::SniItem> item;
  while (!item) item = host.wait_item(24h);
  std::printf("registered %s\n", item->service.c_str());
  std::fflush(stdout);

  std::optional<std::string> shown;
  for (;;) {
    const int signals = host.tooltip_signals();
    if (auto text = host.tooltip(*item); text && text != shown) {
      std::printf("tooltip %s\n", text->c_str());
      std::fflush(stdout);
      shown = text;
    }
    host.wait_tooltip_signals(signals + 1, 24h);
  }
}
