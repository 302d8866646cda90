#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zelto {

inline constexpr std::string_view kDashboardLabel = "dashboard";

// How long the dashboard window stays hidden before its page gives its memory back; the next
// show loads the page again. ZELTO_DASHBOARD_RELEASE_SECONDS, read once at start, shortens it.
std::chrono::milliseconds dashboard_release_delay();
void read_dashboard_release_delay(const char* seconds);

// Brings up the dashboard window at `path` on the service ("/dashboard" keeps a service page
// the window already shows), creating it on first use.
void open_dashboard(std::string_view path);

// Hands an https or mailto URL to the user's browser or mail program; drops anything else.
void open_external(std::string_view url);

// The network origins whose pages the dashboard window shows: the service's, when its address is
// an http or https one.
std::vector<std::string> dashboard_origins();

// The dashboard's navigation rule for its main frame: the service's own pages and "about" pages
// load; everything else is refused, and goes to open_external only when the user started it.
bool dashboard_may_load(const platform::Navigation& navigation);

}  // namespace zelto
