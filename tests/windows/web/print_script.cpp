// Prints the script a bridge window's pages get, for the application id given, so that a
// JavaScript engine on the build machine can run it (page_script_test.js).

#include <cstdio>
#include <string>

#include "platform/win32/web_pure.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: print_script APP_ID\n");
    return 2;
  }
  using namespace zelto::platform::win32;
  const std::string script = page_script(builtin_origin(argv[1]));
  std::fwrite(script.data(), 1, script.size(), stdout);
  return 0;
}
