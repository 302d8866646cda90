// Run by `check` through wine-run: exits with the code it is given, or crashes.

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "crash") == 0) __builtin_trap();
  return 2;
}
