#pragma once

// The widgets behind a label, for the shell's own tests. UI thread only; null when no window
// has the label.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace zelto::platform::gtk {

GtkWindow* window_of(std::string_view label);
WebKitWebView* web_view_of(std::string_view label);

}  // namespace zelto::platform::gtk
