#pragma once

#include <string_view>

namespace zelto {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s);

}  // namespace zelto
