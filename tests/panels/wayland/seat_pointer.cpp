// seat_pointer: gives a headless compositor's seat a pointer, a virtual one, for as long as it
// runs, and prints "ready" once the compositor has it. A seat without any pointer device offers
// its clients no pointer, so the pointer events the tests inject with the compositor's own
// commands ("seat seat0 cursor ...") would reach no one.

#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "virtual-pointer-client.h"

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* manager = nullptr;

void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{on_global, on_global_remove};

}  // namespace

int main() {
  wl_display* const display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "seat_pointer: no Wayland display\n");
    return 2;
  }
  wl_registry* const registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!seat || !manager) {
    std::fprintf(stderr, "seat_pointer: the compositor offers no virtual pointer\n");
    return 2;
  }
  zwlr_virtual_pointer_v1* const pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  std::printf("ready\n");
  std::fflush(stdout);
  // Ended by a signal; the compositor removes the device with the connection.
  while (wl_display_dispatch(display) != -1) {
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_disconnect(display);
  return 0;
}
