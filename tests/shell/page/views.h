#pragma once

// Views as the program pushes them, for the page tests and the screenshots.

#include "support/iso_time.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zelto::page_test {

using zelto::testing::iso_ago;

// A discharging battery on the grid, read just now, with the welcome question answered.
inline nlohmann::json live_view() {
  return {{"status",
           {{"state", "live"},
            {"percent", 72},
            {"direction", "discharging"},
            {"batteryWatts", "480 W"},
            {"runway", "About 4 h 15 min left"},
            {"gridOn", true},
            {"gridNoun", "Grid"},
            {"gridSince", nullptr},
            {"solar", "1.2 kW"},
            {"load", "860 W"},
            {"alerts", 0},
            {"readAt", iso_ago(0)},
            {"title", "72%"},
            {"tooltip", "Zelto: 72%, using 480 W from the battery"}}},
          {"loginItem", false},
          {"notifyPower", true},
          {"askedLoginItem", true},
          {"sample", false},
          {"version", "1.0.0"}};
}

// A status without a reading, in `state`.
inline nlohmann::json placeholder_view(const std::string& state) {
  nlohmann::json view = live_view();
  auto& status = view["status"];
  for (const char* key : {"percent", "direction", "batteryWatts", "runway", "gridOn", "gridSince",
                          "solar", "load", "readAt"}) {
    status[key] = nullptr;
  }
  status["state"] = state;
  status["title"] = "";
  status["tooltip"] = "Zelto";
  return view;
}

// `view` with the members of `status` and `top` replaced, nulls included.
inline nlohmann::json changed(nlohmann::json view, const nlohmann::json& status,
                              const nlohmann::json& top = nullptr) {
  if (status.is_object()) view["status"].update(status);
  if (top.is_object()) view.update(top);
  return view;
}

}  // namespace zelto::page_test
