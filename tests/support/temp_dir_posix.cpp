/*
 * Makes the folder with mkdtemp, which fills in the X's of the pattern in place; on failure the
 * path stays empty.
 */
#include <stdlib.h>

#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace zelto::testing {

TempDir make_temp_dir() {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "zelto-test-XXXXXX").string();
  TempDir dir;
  if (!error && mkdtemp(pattern.data()) != nullptr) dir.path = pattern;
  return dir;
}

}  // namespace zelto::testing
