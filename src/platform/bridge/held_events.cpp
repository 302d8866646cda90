#include "platform/bridge/held_events.h"

namespace zelto::platform::bridge {

void HeldEvents::hold(std::string_view event, std::string delivery) {
  std::erase_if(held_, [&](const auto& e) { return e.first == event; });
  held_.emplace_back(std::string(event), std::move(delivery));
}

std::vector<std::string> HeldEvents::take() {
  std::vector<std::string> out;
  out.reserve(held_.size());
  for (auto& [event, delivery] : held_) out.push_back(std::move(delivery));
  held_.clear();
  return out;
}

}  // namespace zelto::platform::bridge
