#pragma once

// The web view: whether WebView2 is installed, and what the user is told when it cannot run.

#include "platform/platform.h"

#include <optional>
#include <string>

namespace zelto::platform::win32 {

// Whether a window needs a web view: it is created at a page.
bool needs_page(const WindowSpec& spec);

// The installed WebView2 runtime: the Evergreen runtime's version from its registry entry, or the
// loader beside the program; nullopt when there is neither.
std::optional<std::string> find_web_view_runtime();

// Tells the user what to install, and returns the error that ends the start.
std::string refuse_without_web_view();
// Tells the user that the installed runtime (as find_web_view_runtime names it) did not start
// and why, and returns the error that ends the start.
std::string refuse_broken_web_view(const std::string& runtime, const std::string& why);

}  // namespace zelto::platform::win32
