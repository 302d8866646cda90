// page_shots OUT_DIR SCHEME [TEXT_SCALE]: renders the popover in the real engine for each state
// worth looking at and writes OUT_DIR/<state>-<SCHEME>.png, or <state>-<SCHEME>-<TEXT_SCALE>.png
// at a text scale other than 1 (1.25 is GNOME's "Large Text"). SCHEME is "dark" or "light"; dark
// asks GTK for its dark variant, which the page sees as the system's preference.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "views.h"

namespace zelto::page_test {
namespace {

struct Shot {
  const char* name;
  json view;
};

std::vector<Shot> shots() {
  const json live = changed(live_view(), {{"gridSince", iso_ago(3 * 3600 + 1200)}, {"alerts", 1}},
                            {{"loginItem", true}});
  return {
      {"live-grid-on", live},
      {"live-grid-off", changed(live, {{"percent", 23},
                                       {"gridOn", false},
                                       {"gridSince", iso_ago(26 * 3600)},
                                       {"batteryWatts", "1.9 kW"},
                                       {"runway", "About 2 h 40 min left"},
                                       {"solar", "0 W"},
                                       {"load", "1.9 kW"},
                                       {"alerts", 0}})},
      {"charging", changed(live, {{"percent", 88},
                                  {"direction", "charging"},
                                  {"batteryWatts", "2.4 kW"},
                                  {"runway", "Full in about 35 min"},
                                  {"solar", "3.6 kW"},
                                  {"load", "1.2 kW"},
                                  {"alerts", 0},
                                  {"readAt", iso_ago(240)}})},
      {"sample",
       changed(live,
               {{"state", "sample"}, {"percent", 64}, {"gridNoun", "Generator"}, {"alerts", 0}},
               {{"sample", true}})},
      {"signed-out", placeholder_view("signed-out")},
      {"no-inverter", placeholder_view("no-inverter")},
      {"welcome", changed(live, {{"percent", 12}, {"alerts", 0}}, {{"askedLoginItem", false}})},
  };
}

int take_shots(const std::string& dir, const std::string& scheme, const std::string& scale) {
  int failed = 0;
  if (!scale.empty() && !set_text_scale(std::stod(scale))) {
    std::fprintf(stderr, "page_shots: the text scale %s did not take\n", scale.c_str());
    return 1;
  }
  const std::string suffix = scheme + (scale.empty() ? "" : "-" + scale);
  for (const Shot& shot : shots()) {
    push(shot.view);
    // As the program does: the window takes the size the page asks for.
    for (const PageCall& call : take_calls()) {
      if (call.command != "fit_popover") continue;
      if (!resize(call.args["height"].get<int>())) ++failed;
    }
    const std::string path = dir + "/" + shot.name + "-" + suffix + ".png";
    if (snapshot(path)) {
      std::printf("%s\n", path.c_str());
    } else {
      std::fprintf(stderr, "page_shots: %s was not written\n", path.c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zelto::page_test

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) ||
      (std::string(argv[2]) != "dark" && std::string(argv[2]) != "light")) {
    std::fprintf(stderr, "usage: page_shots OUT_DIR dark|light [TEXT_SCALE]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string scheme = argv[2];
  const std::string scale = argc == 4 && std::string(argv[3]) != "1" ? argv[3] : "";
  setenv("GTK_THEME", scheme == "dark" ? "Adwaita:dark" : "Adwaita", 1);
  return zelto::page_test::run_shell(
      [&] { return zelto::page_test::take_shots(dir, scheme, scale); });
}
