#pragma once

// Windows by label: each a top-level Win32 window. UI thread.

#include "platform/win32/state.h"

namespace zelto::platform::win32 {

// Registers the window classes and makes the hidden owner window; false when it cannot.
bool prepare_windows(Shell& shell);

bool create_window_now(const WindowSpec& spec);

}  // namespace zelto::platform::win32
