#pragma once

// The whole-program tests' names for what the support library gives them: the program as a child
// and its windows on the X server.

#include <chrono>

#include "support/program.h"
#include "support/windows.h"

namespace zelto::e2e {

using namespace std::chrono_literals;

using testing::app_windows;
using testing::Launch;
using testing::Profile;
using testing::Program;
using testing::wait_windows;
using testing::window_icons;
using testing::WindowIcon;
using testing::windows_of_class;
using testing::work_area;
using testing::WorkArea;
using testing::XWindow;

}  // namespace zelto::e2e
