#pragma once

// What the shell's own tests share beyond the shell harness: the program they play and the
// windows it starts with.

#include "platform/gtk/access.h"
#include "platform/platform.h"
#include "shell/support/shell.h"

#include <gtest/gtest.h>

namespace zelto::platform::test {

using namespace std::chrono_literals;
using shell_test::Commands;
using shell_test::commands;
using shell_test::Js;
using shell_test::js;
using shell_test::load;
using shell_test::local;
using shell_test::reset_commands;
using shell_test::scheme;
using shell_test::Server;
using shell_test::wait_until;

constexpr const char* app_id = "test.zelto.Platform";
constexpr const char* policy = "default-src 'self'; script-src 'self'; style-src 'self'";
// Windows the shell creates at start: one with the bridge, one without.
constexpr const char* bridge_window = "bridge";
constexpr const char* plain_window = "plain";

// How often the program's second_start ran, for the tests of start-up.
int second_starts();

inline bool mapped(const std::string& label) {
  return gtk_widget_get_mapped(GTK_WIDGET(gtk::window_of(label)));
}

// A show can wait (for its page, for the window manager to let go of the window from a hide just
// before); this one returns once the window is on the screen.
inline bool shown_and_mapped(const std::string& label) {
  return show(label) && wait_until([&] { return mapped(label); });
}

}  // namespace zelto::platform::test
