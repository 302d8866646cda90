#include <cstdio>

int main() {
  std::puts("Zelto desktop 1.0.0: the tray icon and windows are not built yet; there is nothing to show.");
  return 0;
}
