#pragma once

// The web view: WebView2, found as its host will find it. The host itself is not built yet, so
// no window can show a page.

#include "platform/platform.h"

#include <optional>
#include <string>

namespace zelto::platform::win32 {

// Whether a window needs a web view: it is created at a page.
bool needs_page(const WindowSpec& spec);

// The installed WebView2 runtime: the Evergreen runtime's version from its registry entry, or the
// loader beside the program; nullopt when there is neither.
std::optional<std::string> find_web_view_runtime();

// Tells the user why the program cannot start without a web view host, and returns the error
// that ends the start.
std::string refuse_without_web_view();

}  // namespace zelto::platform::win32
