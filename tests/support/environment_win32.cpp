#include <stdlib.h>

#include "support/environment.h"

namespace zelto::testing {

bool set_environment(const char* name, const char* value) {
  // _putenv_s takes an empty value as "remove the variable".
  return ::_putenv_s(name, value) == 0 && *value != '\0';
}

void unset_environment(const char* name) {
  ::_putenv_s(name, "");
}

}  // namespace zelto::testing
