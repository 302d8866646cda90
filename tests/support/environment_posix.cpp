/*
 * Sets and removes process environment variables through the POSIX calls setenv and unsetenv.
 */
#include <stdlib.h>

#include "support/environment.h"

namespace zelto::testing {

bool set_environment(const char* name, const char* value) {
  return ::setenv(name, value, 1) == 0;
}

void unset_environment(const char* name) {
  ::unsetenv(name);
}

}  // namespace zelto::testing
