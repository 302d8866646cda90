#pragma once

// Environment variables set by tests, on every platform the tests build for.

namespace zelto::testing {

// Sets `name` to `value`, replacing any value it had. Returns false where the C runtime cannot
// hold the value: on Windows an empty one, which removes the variable instead.
bool set_environment(const char* name, const char* value);
void unset_environment(const char* name);

}  // namespace zelto::testing
