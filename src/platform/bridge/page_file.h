#pragma once

// The built-in files are stored Brotli-compressed; both shells hand them to their web view
// decoded.

#include <optional>
#include <string>
#include <string_view>

namespace zelto::platform::bridge {

// A built-in file's bytes; nullopt when `compressed` is not one whole Brotli stream (cut short, or
// with bytes after its end).
std::optional<std::string> decompress(std::string_view compressed);

}  // namespace zelto::platform::bridge
