// From sway's replies and a panel's click to where the popover goes.

#include "platform/sway/layout.h"

#include <gtest/gtest.h>

#include "lib/placement.h"

namespace zelto::sway {
namespace {

// One 1920x1080 output at the origin; a second beside it on the right.
constexpr const char* kOneOutput =
    R"([{"name":"A","active":true,"scale":1,"rect":{"x":0,"y":0,"width":1920,"height":1080}}])";
constexpr const char* kTwoOutputs =
    R"([{"name":"A","active":true,"rect":{"x":0,"y":0,"width":1920,"height":1080}},
        {"name":"B","active":true,"rect":{"x":1920,"y":0,"width":1920,"height":1080}},
        {"name":"C","active":false,"rect":{"x":0,"y":0,"width":0,"height":0}}])";

std::string workspace(const char* output, int x, int y, int width, int height,
                      bool focused = true) {
  return std::string(R"({"name":"1","visible":true,"output":")") + output + R"(","focused":)" +
         (focused ? "true" : "false") + R"(,"rect":{"x":)" + std::to_string(x) + R"(,"y":)" +
         std::to_string(y) + R"(,"width":)" + std::to_string(width) + R"(,"height":)" +
         std::to_string(height) + "}}";
}

constexpr double kWidth = 340, kHeight = 400;

// Where the program puts the popover for this click: beside it when it tells the icon's place,
// else in the panel's corner of the first output.
Position placed(const std::vector<Output>& outputs, platform::Point click) {
  if (const auto at = screen_point(outputs, click)) {
    for (const Output& o : outputs) {
      const platform::Rect& b = o.bounds;
      if (at->x >= b.x && at->x < b.x + b.width && at->y >= b.y && at->y < b.y + b.height) {
        return popover_position({at->x, at->y, 1, 1}, {o.work_area, o.scale}, kHeight, kWidth);
      }
    }
    ADD_FAILURE() << "a point told is on an output";
  }
  const Output& first = outputs.at(0);
  return corner_position({first.bounds, {first.work_area, first.scale}}, kHeight);
}

struct Case {
  const char* name;
  const char* outputs;
  std::string workspaces;
  platform::Point click;
  bool told;  // the click tells the icon's place
  Position expected;
};

TEST(SwayPlacement, TheClickOrThePanelsCornerPlacesThePopover) {
  const std::string both_top = "[" + workspace("A", 0, 0, 1920, 1080, false) + "," +
                               workspace("B", 1920, 30, 1920, 1050) + "]";
  const Case cases[] = {
      // A top bar 30 px high: below the icon, at the work area's right margin.
      {"top, on the icon",
       kOneOutput,
       "[" + workspace("A", 0, 30, 1920, 1050) + "]",
       {1900, 15},
       true,
       {1574, 36}},
      // waybar passes the click's place inside the icon's widget.
      {"top, inside the widget",
       kOneOutput,
       "[" + workspace("A", 0, 30, 1920, 1050) + "]",
       {11, 14},
       false,
       {1574, 36}},
      {"top, in the middle of the bar",
       kOneOutput,
       "[" + workspace("A", 0, 30, 1920, 1050) + "]",
       {960, 15},
       true,
       {791, 36}},
      {"bottom, on the icon",
       kOneOutput,
       "[" + workspace("A", 0, 0, 1920, 1050) + "]",
       {1900, 1065},
       true,
       {1574, 644}},
      {"bottom, inside the widget",
       kOneOutput,
       "[" + workspace("A", 0, 0, 1920, 1050) + "]",
       {11, 14},
       false,
       {1574, 644}},
      // A point on no strip is no place of the icon's.
      {"bottom, a point above the bar",
       kOneOutput,
       "[" + workspace("A", 0, 0, 1920, 1050) + "]",
       {1900, 500},
       false,
       {1574, 644}},
      // A bar 40 px wide on the left: trays sit at its bottom end.
      {"left side, on the icon",
       kOneOutput,
       "[" + workspace("A", 40, 0, 1880, 1080) + "]",
       {20, 1000},
       true,
       {46, 674}},
      {"left side, inside the widget",
       kOneOutput,
       "[" + workspace("A", 40, 0, 1880, 1080) + "]",
       {11, 14},
       false,
       {46, 674}},
      {"no panel",
       kOneOutput,
       "[" + workspace("A", 0, 0, 1920, 1080) + "]",
       {1900, 15},
       false,
       {1574, 674}},
      // The bar on the second output, which is right of the first.
      {"two outputs, on the icon", kTwoOutputs, both_top, {3800, 15}, true, {3494, 36}},
      {"two outputs, the barless one", kTwoOutputs, both_top, {500, 15}, false, {1574, 674}},
      // Replies that do not parse, or a work area outside its output, read as no panel.
      {"no workspaces", kOneOutput, "not json", {1900, 15}, false, {1574, 674}},
      {"a work area off its output",
       kOneOutput,
       "[" + workspace("A", 0, 30, 4000, 1050) + "]",
       {1900, 15},
       false,
       {1574, 674}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outputs = parse_outputs(c.outputs, c.workspaces);
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(screen_point(outputs, c.click).has_value(), c.told);
    EXPECT_EQ(placed(outputs, c.click), c.expected);
  }
}

TEST(SwayLayout, OnlyActiveOutputsWithUsableRectanglesCount) {
  EXPECT_EQ(parse_outputs(kTwoOutputs, "[]").size(), 2u);
  EXPECT_TRUE(parse_outputs("{}", "[]").empty());
  EXPECT_TRUE(parse_outputs(R"([{"active":true,"rect":{"x":"0"}}])", "[]").empty());
  EXPECT_TRUE(parse_outputs("", "").empty());
}

TEST(SwayCommands, TheMoveNamesTheWindowByNumberAndSuccessIsEveryResults) {
  EXPECT_EQ(move_command(4194318, 1574, 36), "[id=4194318] move absolute position 1574 36");
  EXPECT_EQ(move_command(7, -20, 0), "[id=7] move absolute position -20 0");
  EXPECT_EQ(first_map_rule(7, 4321, 1, 2), "for_window [id=7 pid=4321] move absolute position 1 2");
  EXPECT_TRUE(command_succeeded(R"([{"success":true}])"));
  EXPECT_FALSE(command_succeeded(R"([{"success":false,"error":"No matching node."}])"));
  EXPECT_FALSE(command_succeeded(R"([{"success":true},{"success":false}])"));
  EXPECT_FALSE(command_succeeded("[]"));
  EXPECT_FALSE(command_succeeded("garbage"));
}

}  // namespace
}  // namespace zelto::sway
