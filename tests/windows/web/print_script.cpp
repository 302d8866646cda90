// Prints a script of the Windows host's for a JavaScript engine on the build machine to run: the
// one a bridge window's pages get, for the application id given (page_script_test.js), or the
// one a shown page runs to say it has drawn, for the serial given (drawn_script_test.js).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/web_pure.h"

int main(int argc, char** argv) {
  using namespace zelto::platform::win32;
  std::string script;
  if (argc == 2) {
    script = page_script(builtin_origin(argv[1]));
  } else if (argc == 3 && std::strcmp(argv[1], "--drawn") == 0) {
    script = drawn_request(std::strtoull(argv[2], nullptr, 10));
  } else {
    std::fprintf(stderr, "usage: print_script APP_ID | print_script --drawn SERIAL\n");
    return 2;
  }
  std::fwrite(script.data(), 1, script.size(), stdout);
  return 0;
}
