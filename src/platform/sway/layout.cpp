/*
 * Turns sway's JSON replies into plain rectangles and uses them to judge whether a click fell on a
 * panel. parse_outputs pairs an active output with its visible workspace, panel_strips takes the
 * space between the two rectangles as panel area, and screen_point accepts a click only inside
 * such a strip. The remaining functions build the text that moves a window and read sway's reply
 * to a command. Nothing here keeps state between calls.
 */
#include "platform/sway/layout.h"

#include <nlohmann/json.hpp>

namespace zelto::sway {

namespace {

using nlohmann::json;

// All four members must be numbers: a partial rectangle gives nullopt instead of one filled up
// with zeros.
std::optional<platform::Rect> rect_of(const json& node) {
  const auto r = node.find("rect");
  if (r == node.end() || !r->is_object()) return std::nullopt;
  for (const char* key : {"x", "y", "width", "height"}) {
    if (!r->contains(key) || !(*r)[key].is_number()) return std::nullopt;
  }
  return platform::Rect{(*r)["x"].get<double>(), (*r)["y"].get<double>(),
                        (*r)["width"].get<double>(), (*r)["height"].get<double>()};
}

// The right and bottom edges lie outside, so a point on the border between two adjoining
// rectangles belongs to only one of them.
bool inside(const platform::Rect& r, platform::Point p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

}  // namespace

std::vector<Output> parse_outputs(std::string_view outputs_json, std::string_view workspaces_json) {
  std::vector<Output> outputs;
  // With exceptions turned off, text that does not parse gives a discarded value, which the
  // is_array() tests below turn away.
  const json o = json::parse(outputs_json, nullptr, false);
  const json w = json::parse(workspaces_json, nullptr, false);
  if (!o.is_array()) return outputs;
  for (const json& output : o) {
    if (!output.is_object() || !output.value("active", false)) continue;
    const auto bounds = rect_of(output);
    if (!bounds || bounds->width <= 0 || bounds->height <= 0) continue;
    // The work area starts as the whole output, so panel_strips finds no strip unless a workspace
    // rectangle passes the checks below.
    Output record{*bounds, *bounds};
    const auto scale = output.find("scale");
    if (scale != output.end() && scale->is_number() && scale->get<double>() > 0) {
      record.scale = scale->get<double>();
    }
    const std::string name = output.value("name", std::string());
    if (w.is_array()) {
      for (const json& workspace : w) {
        if (!workspace.is_object() || !workspace.value("visible", false) ||
            workspace.value("output", std::string()) != name) {
          continue;
        }
        const auto area = rect_of(workspace);
        // A work area outside its output is no reading of a panel.
        if (area && area->width > 0 && area->height > 0 && area->x >= bounds->x &&
            area->y >= bounds->y && area->x + area->width <= bounds->x + bounds->width &&
            area->y + area->height <= bounds->y + bounds->height) {
          record.work_area = *area;
        }
        record.focused = workspace.value("focused", false);
        break;
      }
    }
    outputs.push_back(record);
  }
  return outputs;
}

// For bounds 1920x1080 at (0, 0) and a work area 1920x1050 at (0, 30), the top strip is 1920x30;
// 30 + 1050 reaches 1080, so there is no bottom one. Strips of adjoining sides overlap in their
// corner.
std::vector<platform::Rect> panel_strips(const Output& output) {
  const platform::Rect& b = output.bounds;
  const platform::Rect& w = output.work_area;
  std::vector<platform::Rect> strips;
  if (w.y > b.y) strips.push_back({b.x, b.y, b.width, w.y - b.y});
  if (w.y + w.height < b.y + b.height) {
    strips.push_back({b.x, w.y + w.height, b.width, b.y + b.height - (w.y + w.height)});
  }
  if (w.x > b.x) strips.push_back({b.x, b.y, w.x - b.x, b.height});
  if (w.x + w.width < b.x + b.width) {
    strips.push_back({w.x + w.width, b.y, b.x + b.width - (w.x + w.width), b.height});
  }
  return strips;
}

std::optional<platform::Point> screen_point(const std::vector<Output>& outputs,
                                            platform::Point click) {
  // The largest icon a panel's widget holds, with its padding.
  constexpr double kIconReach = 64;
  // Both coordinates must be small: (20, 12) is dropped even on a top strip, while (900, 12) goes
  // on to the strip test.
  if (click.x < kIconReach && click.y < kIconReach) return std::nullopt;
  for (const Output& output : outputs) {
    for (const platform::Rect& strip : panel_strips(output)) {
      if (inside(strip, click)) return click;
    }
  }
  return std::nullopt;
}

std::string move_command(unsigned long window, int x, int y) {
  return "[id=" + std::to_string(window) + "] move absolute position " + std::to_string(x) + " " +
         std::to_string(y);
}

std::string first_map_rule(unsigned long window, long pid, int x, int y) {
  return "for_window [id=" + std::to_string(window) + " pid=" + std::to_string(pid) +
         "] move absolute position " + std::to_string(x) + " " + std::to_string(y);
}

bool command_succeeded(std::string_view reply_json) {
  const json reply = json::parse(reply_json, nullptr, false);
  // An empty array confirms no command, and the loop alone would let it pass as success.
  if (!reply.is_array() || reply.empty()) return false;
  for (const json& result : reply) {
    if (!result.is_object() || !result.value("success", false)) return false;
  }
  return true;
}

}  // namespace zelto::sway
