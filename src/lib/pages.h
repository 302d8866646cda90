#pragma once

#include <vector>

#include "platform/platform.h"

namespace zelto {

// The built-in page files (renderer/), compressed into the program at build time.
std::vector<platform::PageFile> page_files();

}  // namespace zelto
