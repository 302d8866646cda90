#pragma once

// The WebView2 host: one environment and profile for every window, a controller per window at a
// page, the built-in pages, the bridge and the cookie store. UI thread.

#include "base/result.h"
#include "platform/win32/state.h"

#include <optional>
#include <string>
#include <string_view>

namespace zelto::platform::win32 {

// Makes the one environment, waiting for it; why not when the runtime cannot be started.
Result<void> start_web_host();

// Gives a window its web view, which loads spec.url once it is ready.
bool attach_web_view(Window& w, const WindowSpec& spec);
// The window's client area changed, or it was shown or hidden.
void web_view_resized(Window& w);
void web_view_shown(Window& w, bool visible);
// The window is asked to show: a page dropped while it was hidden starts loading again (the show
// then waits for it as for a first page).
void web_view_to_show(Window& w);
// The hidden window with a loaded page is about to show: the page takes in what it was sent while
// hidden, and the window paints nothing until the page has drawn that, or 50 ms have passed.
void web_view_prepare_show(Window& w);
// The window got the keyboard focus, which its page should have; or it moved, which the web view
// must hear of to place its popups.
void web_view_focused(Window& w);
void web_view_moved(Window& w);
// Whether the window's first page has loaded (true for a window without a page).
bool web_view_loaded(const Window& w);
// The window goes: its web view closes.
void detach_web_view(Window& w);

}  // namespace zelto::platform::win32
