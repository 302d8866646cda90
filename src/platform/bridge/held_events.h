#pragma once

// Events for a page whose window is hidden. Every delivery wakes the page's script engine, which
// costs far more than an idle page does: a hidden page gets only the latest of each event, in the
// order last held, when its window shows; a page that goes takes none with it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::platform::bridge {

class HeldEvents {
 public:
  // Keeps `delivery` (what hands the event to the page) in place of an earlier one of `event`.
  void hold(std::string_view event, std::string delivery);
  // The deliveries, oldest first; none are held after.
  std::vector<std::string> take();
  void clear() { held_.clear(); }
  bool empty() const { return held_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> held_;  // event, delivery
};

}  // namespace zelto::platform::bridge
