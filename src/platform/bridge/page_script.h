#pragma once

// The parts of the pages' scripts both shells run: how a page listens to the program's events,
// and how the program learns that a page has drawn.

#include <string>
#include <string_view>

namespace zelto::platform::bridge {

// A page script with the events' half of the bridge object in place of its "@LISTEN@" line:
// `listeners`, `listen(event, handler)` (returns the handler's removal) and `dispatch(event,
// payload)`, constants of the script's own scope.
std::string with_listen(std::string_view script);

// The body of an async function that returns once the page has drawn a frame: a task queued from
// an animation frame runs after that frame's rendering, by when the engine has its picture on the
// way to the window.
inline constexpr std::string_view drawn_script =
    "await new Promise((drawn) => requestAnimationFrame(() => setTimeout(drawn, 0)));";

}  // namespace zelto::platform::bridge
