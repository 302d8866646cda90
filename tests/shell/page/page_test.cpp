// The popover page in the real engine: what each View shows, when the page asks for a new
// window height, and what every control sends.

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>

#include "harness.h"
#include "lib/manifest.h"
#include "platform/platform.h"
#include "views.h"

namespace zelto::page_test {
namespace {

// What the page shows, read back from its document. Shown means laid out: the hidden attribute
// has to win over the style sheet too.
json reading() {
  // Text is read even from elements that are not laid out, so a hidden section still reports its
  // title or figures. The alerts line is the exception: hidden, it gives null, which lets a test
  // tell "no alerts shown" from an old sentence left in the document.
  const auto read = js(R"js(
    const $ = (id) => document.getElementById(id);
    const shown = (id) => $(id).getClientRects().length > 0;
    const text = (id) => $(id).textContent;
    return {
      welcome: shown("welcome"), live: shown("live"), message: shown("message"),
      title: text("message-title"), body: text("message-body"),
      signIn: shown("sign-in"), showSample: shown("show-sample"),
      percent: text("percent"), gauge: $("gauge-fill").style.width,
      gaugeClass: $("gauge-fill").className,
      batteryLine: text("battery-line"), runway: text("runway"),
      gridLabel: text("grid-label"), grid: text("grid"), gridSince: text("grid-since"),
      solar: text("solar"), load: text("load"),
      alerts: shown("alerts") ? text("alerts") : null,
      sampleNote: shown("sample-note"), freshness: text("freshness"),
      loginItem: $("login-item").checked, notifyPower: $("notify-power").checked,
      version: text("version"), elements: document.getElementsByTagName("*").length,
    };)js");
  return read.value_or(json::object());
}

// The instant 09:05 UTC on the day `days_ago` days before today, and that day as the page's
// short date ("Mar 4"); the tests run in UTC and in the "C" locale, whose dates are en-US.
struct Day {
  // ISO 8601 with a Z suffix, the form the tests put into a View's gridSince.
  std::string iso;
  std::string short_date;
};
// Steps back in whole days of 86400 seconds, then overwrites only the clock fields, so the date
// stays the one gmtime_r found. With days_ago 0 the result is today's 09:05 even when the test
// runs earlier than that, an instant still to come.
Day nine_oh_five(int days_ago) {
  std::time_t at = std::time(nullptr) - days_ago * 86400L;
  std::tm utc{};
  gmtime_r(&at, &utc);
  utc.tm_hour = 9;
  utc.tm_min = 5;
  utc.tm_sec = 0;
  char iso[32];
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // Spelled out here instead of asking strftime, whose month names follow the locale and whose %d
  // pads the day: the page is expected to say "Mar 4", not "Mar 04". tm_mon counts from 0, so it
  // indexes the table directly.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return {iso, std::string(months[utc.tm_mon]) + " " + std::to_string(utc.tm_mday)};
}

// Makes a plain JSON object of a call, so that one comparison covers the command and its arguments
// together and a failed check prints both.
json call_json(const PageCall& call) {
  return {{"command", call.command}, {"args", call.args}};
}

json calls_json(const std::vector<PageCall>& calls) {
  // Starts as an explicit array: a default json is null, and with no calls it would stay null and
  // not equal the json::array() the tests compare with.
  json out = json::array();
  for (const auto& call : calls) out.push_back(call_json(call));
  return out;
}

// The tests share one running shell and one window, and each begins with a fresh load of the page.
// Text scale, colour scheme and the animation setting belong to the toolkit and survive that load,
// so a test that changes one has to put it back before it ends.
class Page : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the refusals and the failed state an earlier test may have asked for. This has to
    // happen before the load, because get_state is answered from commands() while the page loads.
    commands() = Commands{};
    commands().state = live_view();
    // A fatal failure here makes the test framework skip the test's body, so a test does not go on
    // with a page that has not loaded.
    ASSERT_TRUE(load_page()) << "the page did not ask for its state";
  }
};

TEST_F(Page, AsksForTheStateAtLoadAndFitsTheWindowToIt) {
  // load_page() empties the record before it navigates, so what is taken here starts with this
  // load's first call. The size is asserted fatally because the lines below index the vector.
  const auto calls = take_calls();
  ASSERT_EQ(calls.size(), 2u) << calls_json(calls);
  EXPECT_EQ(call_json(calls[0]), json({{"command", "get_state"}, {"args", json::object()}}));
  EXPECT_EQ(calls[1].command, "fit_popover");
  const json height = calls[1].args["height"];
  ASSERT_TRUE(height.is_number_integer()) << height;
  // The command side has already resized the window when it answered fit_popover. Asking for the
  // same height again adds the wait until the page has that size, without which the measurements
  // below could catch a resize half way.
  ASSERT_TRUE(resize(height.get<int>()));

  // In a window of exactly the height asked for, the footer ends at the bottom padding: the
  // height is the content's, nothing clipped and nothing to spare.
  const auto layout = js(R"js(
    const footer = document.querySelector("footer").getBoundingClientRect();
    const padding = parseFloat(getComputedStyle(document.body).paddingBottom);
    const mark = document.querySelector("img.mark");
    return {end: Math.ceil(footer.bottom + padding), window: innerHeight,
            mark: [mark.complete && mark.naturalWidth > 0, mark.width, mark.height]};)js");
  ASSERT_TRUE(layout);
  // The footer's end plus the padding is rounded up in the script because the page asks for whole
  // pixels: content ending at 400.3 needs a window of 401.
  EXPECT_EQ((*layout)["end"], height);
  EXPECT_EQ((*layout)["window"], height);
  // The page's own image and style sheet loaded under its policy.
  EXPECT_EQ((*layout)["mark"], json({true, 20, 20}));
}

// One row of the table below. Members of reading() that a row leaves out are not checked for it,
// so a row names just what its View is meant to decide.
struct Shows {
  const char* name;
  json view;
  json expected;  // the members of reading() that must be so
};

// The rows are pushed one after another into the same loaded page, without a reload. Each row
// therefore also checks that the page has let go of what the row before it showed, such as a
// runway, a button or a gauge colour.
TEST_F(Page, ShowsWhatTheViewSays) {
  const json live = live_view();
  const Day today = nine_oh_five(0);
  const Day yesterday = nine_oh_five(1);
  // The gauge rows lie on both sides of each threshold: 15 is critical and 16 is low, 30 is low
  // and 31 has no class. Outside the range, the figure is shown as sent while the bar stops at an
  // end: 120 reads "120" at 100%, -5 reads "-5" at 0%.
  const std::vector<Shows> cases = {
      // A reading or a message: percent 0 is a reading, null is none.
      {"percent 0",
       changed(live, {{"percent", 0}}),
       {{"live", true},
        {"message", false},
        {"percent", "0"},
        {"gauge", "0%"},
        {"gaugeClass", "critical"}}},
      {"percent null",
       changed(live, {{"percent", nullptr}}),
       {{"live", false}, {"message", true}, {"title", "Loading your home…"}, {"freshness", ""}}},
      // The gauge: its width clamped to the track, its colour by the two thresholds.
      {"15", changed(live, {{"percent", 15}}), {{"gauge", "15%"}, {"gaugeClass", "critical"}}},
      {"16", changed(live, {{"percent", 16}}), {{"gauge", "16%"}, {"gaugeClass", "low"}}},
      {"30", changed(live, {{"percent", 30}}), {{"gauge", "30%"}, {"gaugeClass", "low"}}},
      {"31", changed(live, {{"percent", 31}}), {{"gauge", "31%"}, {"gaugeClass", ""}}},
      {"120",
       changed(live, {{"percent", 120}}),
       {{"percent", "120"}, {"gauge", "100%"}, {"gaugeClass", ""}}},
      {"-5",
       changed(live, {{"percent", -5}}),
       {{"percent", "-5"}, {"gauge", "0%"}, {"gaugeClass", "critical"}}},
      // The battery line for each direction, and the runway.
      {"charging",
       changed(live, {{"direction", "charging"},
                      {"batteryWatts", "1.5 kW"},
                      {"runway", "Full in about 1 h 10 min"}}),
       {{"batteryLine", "Charging at 1.5 kW"}, {"runway", "Full in about 1 h 10 min"}}},
      {"discharging",
       live,
       {{"batteryLine", "Using 480 W from the battery"}, {"runway", "About 4 h 15 min left"}}},
      {"idle",
       changed(live, {{"direction", "idle"}, {"batteryWatts", nullptr}, {"runway", nullptr}}),
       {{"batteryLine", "Battery resting"}, {"runway", ""}}},
      {"another direction",
       changed(live, {{"direction", "sideways"}}),
       {{"batteryLine", "Battery resting"}}},
      // The tiles.
      {"generator off",
       changed(
           live,
           {{"gridNoun", "Generator"}, {"gridOn", false}, {"solar", "0 W"}, {"load", "2.4 kW"}}),
       {{"gridLabel", "Generator"}, {"grid", "Off"}, {"solar", "0 W"}, {"load", "2.4 kW"}}},
      {"grid on", live, {{"gridLabel", "Grid"}, {"grid", "On"}, {"gridSince", ""}}},
      {"grid since earlier today",
       changed(live, {{"gridSince", today.iso}}),
       {{"gridSince", "since 9:05 AM"}}},
      {"grid since yesterday",
       changed(live, {{"gridSince", yesterday.iso}}),
       {{"gridSince", "since " + yesterday.short_date + ", 9:05 AM"}}},
      // Alerts.
      {"alerts 0", live, {{"alerts", nullptr}}},
      {"alerts 1", changed(live, {{"alerts", 1}}), {{"alerts", "1 alert needs a look"}}},
      {"alerts 2", changed(live, {{"alerts", 2}}), {{"alerts", "2 alerts need a look"}}},
      // The freshness line and the sample note.
      {"live", live, {{"freshness", "Updated just now"}, {"sampleNote", false}}},
      {"live without a read time",
       changed(live, {{"readAt", nullptr}}),
       {{"freshness", "Updated "}}},
      {"stale",
       changed(live, {{"state", "stale"}}),
       {{"live", true}, {"freshness", "Last seen just now"}}},
      {"unreachable with a reading",
       changed(live, {{"state", "unreachable"}}),
       {{"live", true}, {"freshness", "Last seen just now"}, {"sampleNote", false}}},
      {"sample",
       changed(live, {{"state", "sample"}}),
       {{"live", true}, {"freshness", "Sample data"}, {"sampleNote", true}}},
      // Messages for the states without a reading, and the two buttons that only some have.
      {"loading",
       placeholder_view("loading"),
       {{"title", "Loading your home…"},
        {"body", ""},
        {"signIn", false},
        {"showSample", false},
        {"freshness", ""}}},
      {"signed-out",
       placeholder_view("signed-out"),
       {{"title", "Sign in to see your home"},
        {"body", "Your battery, power and devices will show here."},
        {"signIn", true},
        {"showSample", false}}},
      {"unreachable",
       placeholder_view("unreachable"),
       {{"title", "Can't reach your home"},
        {"body", "Check your internet connection. Zelto keeps trying."},
        {"signIn", false},
        {"showSample", false}}},
      {"offline",
       placeholder_view("offline"),
       {{"title", "The inverter is not answering"},
        {"body", "Zelto shows the reading again as soon as it is back."},
        {"signIn", false},
        {"showSample", false}}},
      {"no-inverter",
       placeholder_view("no-inverter"),
       {{"title", "No inverter connected yet"},
        {"body", "Connect one in Zelto to see your battery here."},
        {"signIn", false},
        {"showSample", true}}},
      {"stale without a reading",
       placeholder_view("stale"),
       {{"title", "Loading your home…"}, {"body", ""}, {"signIn", false}, {"showSample", false}}},
      {"a state named like an object's member",
       placeholder_view("toString"),
       {{"title", "Loading your home…"}, {"body", ""}}},
      // The welcome prompt, the checkboxes and the version.
      {"welcome", changed(live, {}, {{"askedLoginItem", false}}), {{"welcome", true}}},
      {"welcome answered", live, {{"welcome", false}}},
      {"settings",
       changed(live, {}, {{"loginItem", true}, {"notifyPower", false}, {"version", "2.3.4"}}),
       {{"loginItem", true}, {"notifyPower", false}, {"version", "Version 2.3.4"}}},
  };

  // Taken before the first push, as the baseline for the element count. A View may show, hide and
  // fill elements but not create or remove them, so the count has to stay the same through the
  // whole table.
  const json at_load = reading();
  for (const auto& c : cases) {
    push(c.view);
    const json shows = reading();
    for (const auto& [key, value] : c.expected.items()) {
      EXPECT_EQ(shows[key], value) << c.name << ": " << key;
    }
    // Both members are booleans, so being unequal means that one of the two sections shows and the
    // other does not.
    EXPECT_NE(shows["live"], shows["message"]) << c.name << ": exactly one section";
    EXPECT_EQ(shows["elements"], at_load["elements"]) << c.name << ": elements came or went";
  }
}

TEST_F(Page, RelativeTimes) {
  // One evaluation: the page's clock moves on by microseconds between the two readings of it.
  const auto times = js(R"js(
    const ago = (s) => relativeTime(new Date(Date.now() - s * 1000).toISOString());
    return [ago(0), ago(59), ago(89), ago(90), ago(3569), ago(3570), ago(23 * 3600),
            ago(48 * 3600), ago(-600), relativeTime(""), relativeTime(null)];)js");
  // Ages are rounded to the nearest unit: 89 s is 1.48 min and gives 1, 90 s is 1.5 and gives 2.
  // 3569 s is 59.48 min, while 3570 s is 59.5 and moves on to "1 h". Below a minute no rounding
  // applies, so 59 s is still "just now", as is a time in the future; an empty or null time gives
  // no text.
  EXPECT_EQ(times, json({"just now", "just now", "1 min ago", "2 min ago", "59 min ago", "1 h ago",
                         "23 h ago", "2 d ago", "just now", "", ""}));
}

TEST_F(Page, SameLayoutAsksForNoNewHeight) {
  // Drops the calls of the load, get_state and the first fit_popover, so that the empty list
  // expected below speaks only of the two pushes.
  take_calls();
  push(live_view());
  push(live_view());
  EXPECT_EQ(calls_json(take_calls()), json::array());
}

TEST_F(Page, WelcomePromptAsksForMoreHeight) {
  const auto at_load = take_calls();
  ASSERT_EQ(at_load.size(), 2u);
  // The height the page asked for at load, with the welcome prompt hidden. It is the value the
  // page must come back to once the prompt is gone.
  const int without = at_load[1].args["height"].get<int>();

  push(changed(live_view(), {}, {{"askedLoginItem", false}}));
  const auto calls = take_calls();
  ASSERT_EQ(calls.size(), 1u) << calls_json(calls);
  EXPECT_EQ(calls[0].command, "fit_popover");
  const int with = calls[0].args["height"].get<int>();
  EXPECT_GT(with, without);

  // The prompt disappears again, and the request must name exactly the first height. A page that
  // measured the window it had grown into would stay at the larger one.
  push(live_view());
  EXPECT_EQ(calls_json(take_calls()),
            json({{{"command", "fit_popover"}, {"args", {{"height", without}}}}}));
}

TEST_F(Page, HeightIsTheContentsNotTheWindows) {
  push(placeholder_view("signed-out"));
  const auto calls = take_calls();
  ASSERT_FALSE(calls.empty());
  const int height = calls.back().args["height"].get<int>();
  // Leaves at least 20 pixels between the content and the 720 used below. Were the content as tall
  // as that window, the test could not tell the height of the one from that of the other.
  ASSERT_LT(height, 700);

  // A taller window pushes the footer down; measured again, the page still asks for nothing.
  ASSERT_TRUE(resize(720));
  // The same View again makes the page render and measure in the taller window. Had it measured
  // the stretched layout, it would now ask for a different height.
  push(placeholder_view("signed-out"));
  EXPECT_EQ(calls_json(take_calls()), json::array());
  const auto footer_end =
      js("return document.querySelector('footer').getBoundingClientRect().bottom;");
  // The footer ends at 706, that is 14 pixels above the window's lower edge: it follows the window
  // down although the height asked for does not. Had the script failed, the empty optional would
  // compare unequal and fail the check too.
  EXPECT_EQ(footer_end, json(720 - 14));
}

TEST_F(Page, EscapeHidesThePopoverWhereverTheFocusIs) {
  // A checkbox, a button, and no focused control at all: after blur() the active element is the
  // body itself.
  for (const char* focus : {"login-item", "open", "body"}) {
    // Empties the record, since page_sent_calls() below only asks whether it holds anything; a
    // call left from the load would end that wait before the key had its effect.
    take_calls();
    const std::string target = focus == std::string("body")
                                   ? "document.activeElement.blur(); const target = document.body;"
                                   : "const target = document.getElementById('" +
                                         std::string(focus) + "'); target.focus();";
    const auto focused = js(target + " return document.activeElement === target;");
    ASSERT_TRUE(press_key(GDK_KEY_Escape)) << focus;
    // press_key() returns when the toolkit's view has seen the key, which is before the page has
    // handled it. Without this wait, take_calls() could send its mark ahead of the page's own call
    // and miss it.
    ASSERT_TRUE(wait_until(page_sent_calls)) << focus;
    EXPECT_EQ(focused, json(true)) << focus;
    EXPECT_EQ(calls_json(take_calls()),
              json({{{"command", "hide_popover"}, {"args", json::object()}}}))
        << focus;
  }
}

TEST_F(Page, FailedStateRendersNothing) {
  // SetUp has already loaded the page with a good answer, so the refusal takes effect only with
  // the second load below. load_page() still succeeds then: it waits for the page to ask, whatever
  // the answer is.
  commands().fail_get_state = true;
  ASSERT_TRUE(load_page());
  // There is no fit_popover here: a page that rendered nothing has no new height to ask for.
  EXPECT_EQ(calls_json(take_calls()), json({{{"command", "get_state"}, {"args", json::object()}}}));
  const json shows = reading();
  const json nothing = {{"welcome", false},   {"live", false},       {"message", false},
                        {"percent", "–"},     {"freshness", ""},     {"version", ""},
                        {"loginItem", false}, {"notifyPower", false}};
  for (const auto& [key, value] : nothing.items()) EXPECT_EQ(shows[key], value) << key;

  // The first pushed View renders as usual.
  push(live_view());
  const auto calls = take_calls();
  ASSERT_EQ(calls.size(), 1u) << calls_json(calls);
  EXPECT_EQ(calls[0].command, "fit_popover");
  EXPECT_EQ(reading()["live"], true);
}

// Where the page's controls and figures are, in a window of the size the page asked for.
json layout() {
  // A hidden figure counts as one line, so Views with a message pass the same check as those with
  // a reading. Otherwise the distinct rounded tops of the text's boxes are counted: tops of 100.2
  // and 100.4 are one line, 100 and 118 are two. The scroll position is put back to 0 after each
  // probe, because the next measurement starts from the top.
  return js(R"js(
    const body = document.body;
    // Whether the user can scroll the page at all (a script can scroll even a page that hides its
    // overflow); scrollHeight rounds a fraction of a pixel up, so the scroll position tells.
    const scrollable = ["auto", "scroll"].includes(getComputedStyle(body).overflowY);
    body.scrollTop = body.scrollHeight;
    const scrolls = scrollable && body.scrollTop > 0;
    const scrolled = body.scrollTop;
    body.scrollTop = 0;
    // A figure's line boxes: one when it does not break.
    const lines = (id) => {
      if (document.getElementById(id).getClientRects().length === 0) return 1;
      const range = document.createRange();
      range.selectNodeContents(document.getElementById(id));
      return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
    };
    // Every control in reach: inside the window as it stands, or once scrolled to where the page
    // scrolls it. The last one decides where the page ends.
    const controls = Array.from(document.querySelectorAll("button, input"))
        .filter((e) => e.getClientRects().length > 0);
    const outside = [];
    const out = (r) => r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth;
    for (const e of controls) {
      if (scrolls) e.scrollIntoView({block: "nearest"});
      if (out(e.getBoundingClientRect())) outside.push(e.id);
      body.scrollTop = 0;
    }
    return {innerWidth, innerHeight, scrolls, outside, scrolled,
            lines: [lines("grid"), lines("solar"), lines("load")],
            last: controls[controls.length - 1].id};)js")
      .value_or(json::object());
}

TEST_F(Page, AtEveryTextScaleTheWindowHoldsThePage) {
  // Makes for a tall page with long figures: a grid change on an earlier day brings a date as well
  // as a time, and the alerts line shows.
  const json live = changed(live_view(), {{"gridOn", false},
                                          {"gridSince", iso_ago(26 * 3600)},
                                          {"batteryWatts", "1.9 kW"},
                                          {"solar", "0 W"},
                                          {"load", "1.9 kW"},
                                          {"alerts", 2}});
  const struct {
    const char* name;
    json view;
  } views[] = {
      {"live", live},
      {"welcome over a reading", changed(live, {}, {{"askedLoginItem", false}})},
      {"signed-out first run",
       changed(placeholder_view("signed-out"), {}, {{"askedLoginItem", false}})},
      {"sample", changed(live, {{"state", "sample"}}, {{"sample", true}})},
      {"no-inverter", placeholder_view("no-inverter")},
  };
  // Counts the Views that had to scroll because the window had reached its greatest height.
  int capped = 0;
  // 1.0 comes last so that the tests that follow find the usual scale again, and so that zooming
  // back down is covered as well.
  for (const double scale : {1.25, 1.5, 1.0}) {
    ASSERT_TRUE(set_text_scale(scale)) << scale;
    take_calls();
    for (const auto& v : views) {
      SCOPED_TRACE(std::string(v.name) + " at text scale " + std::to_string(scale));
      push(v.view);
      // Taking the calls also sees to it that a new height has been requested and handed to the
      // window, which the command side does as it answers. Only then does settled() below wait for
      // the new size and not the one before. A View of unchanged height sends no call, and the
      // loop has nothing to check.
      for (const auto& call : take_calls()) ASSERT_EQ(call.command, "fit_popover");
      ASSERT_TRUE(settled());
      const json shows = layout();
      const WindowSize window = window_size_now();
      // The page keeps the width it is drawn for, and the window is the page's size zoomed.
      EXPECT_NEAR(shows["innerWidth"].get<double>(), 340, 1);
      // The tolerance is one CSS pixel, which at this zoom is `scale` logical pixels. At 1.25, a
      // page 340 wide goes with a window of 425, give or take 1.25.
      EXPECT_NEAR(window.width, shows["innerWidth"].get<double>() * scale, scale);
      EXPECT_NEAR(window.height, shows["innerHeight"].get<double>() * scale, scale);
      EXPECT_LE(window.height, 720);
      // Nothing cut off: the last control and every other one are in reach, and the page only
      // scrolls where the window stopped growing.
      EXPECT_EQ(shows["outside"], json::array());
      EXPECT_EQ(shows["last"], "quit");
      if (shows["scrolls"] == true) {
        // Scrolling is accepted only at the limit of 720; in a lower window it would mean that the
        // window had failed to grow with its content.
        EXPECT_EQ(window.height, 720) << shows;
        ++capped;
      }
      EXPECT_EQ(shows["lines"], json({1, 1, 1})) << "a figure broke over two lines";
    }
  }
  // Without this, the check on scrolling pages could pass simply because no page scrolled.
  EXPECT_GT(capped, 0) << "no page was taller than the window may grow";
}

// The objects of the page's document in reading order, each with its role, what it says (its
// text, or its name where it has no text) and the tree's own record.
struct Spoken {
  std::string role;
  std::string says;
  // The reader's record with its children, kept for members that have no field here, such as
  // "value" and "live".
  json object;
  std::string within;  // what it and everything inside it say
};

// Turns each run of white space into one space and drops it at both ends, so that " a \n b "
// becomes "a b". The tree's texts can then be compared with those the page gives, whose white
// space visible_texts() collapses in the same manner.
std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\xa0';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<Spoken> document_objects() {
  // The reader is a program of its own that questions this process, so the main loop has to keep
  // answering while it runs; accessibility_tree() sees to that by waiting inside the loop.
  const auto tree = accessibility_tree(ZELTO_ATSPI_TREE);
  if (!tree) {
    ADD_FAILURE() << "the accessibility tree could not be read";
    return {};
  }
  std::vector<Spoken> out;
  // True while the walk is below the web document. Objects of the toolkit around it are walked
  // through but not recorded, and leaving the document turns it off again for whatever follows.
  bool in_document = false;
  // A std::function because the walk calls itself by name. It visits a parent before its children,
  // which puts the objects in reading order, and returns what the whole subtree says so that the
  // parent can add it to its own words.
  std::function<std::string(const json&)> walk = [&](const json& object) {
    const std::string role = object.value("role", "");
    const bool document = role == "document web";
    if (document) in_document = true;
    const std::string text = squeezed(object.value("text", ""));
    const std::string says = text.empty() ? squeezed(object.value("name", "")) : text;
    // An index and not a reference: the children are pushed onto the same vector, which may move
    // its elements as it grows.
    const std::size_t at = out.size();
    if (in_document && !document) out.push_back({role, says, object, ""});
    std::string within = says;
    for (const auto& child : object["children"]) within += " " + walk(child);
    if (at < out.size()) out[at].within = squeezed(within);
    if (document) in_document = false;
    return within;
  };
  walk(*tree);
  // An empty result is reported here, with the start of the tree, since a test that only looks for
  // something unwanted would pass on an empty list.
  if (out.empty()) ADD_FAILURE() << "no document in the tree: " << tree->dump().substr(0, 2000);
  return out;
}

// Every text the page shows, as the user sees it: the visible text nodes, one per element.
json visible_texts() {
  // Leaves out what a screen reader is not meant to read (aria-hidden) and what is not laid out.
  // An element with two text nodes gives two entries, as the walk goes by text node.
  return js(R"js(
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.replace(/\s+/g, " ").trim();
      const element = node.parentElement;
      if (!text || element.closest("script, [aria-hidden=true]")) continue;
      if (element.getClientRects().length === 0) continue;
      texts.push(text);
    }
    return texts;)js")
      .value_or(json::array());
}

// Finds the first object, in reading order, whose own words are exactly `text`; nullptr when there
// is none. The pointer leads into the caller's vector and is good only as long as that vector
// lives unchanged.
const Spoken* saying(const std::vector<Spoken>& objects, const std::string& text) {
  for (const auto& object : objects) {
    if (object.says == text) return &object;
  }
  return nullptr;
}

TEST_F(Page, AScreenReaderHearsEveryTextWithItsRole) {
  const Day today = nine_oh_five(0);
  push(changed(live_view(), {{"alerts", 1}, {"gridSince", today.iso}}));
  const auto objects = document_objects();
  ASSERT_FALSE(objects.empty());

  // Nothing the page shows is missing from what a screen reader reads.
  const json texts = visible_texts();
  // Guards the loop below, which would pass without checking anything if the script had failed and
  // given an empty array.
  ASSERT_GT(texts.size(), 15u) << texts;
  for (const auto& text : texts) {
    const std::string t = text.get<std::string>();
    // A part of an object's words is enough, because one object in the tree may say in one piece
    // what the document keeps in several text nodes.
    const bool heard = std::any_of(objects.begin(), objects.end(), [&](const Spoken& object) {
      return object.says.find(t) != std::string::npos;
    });
    EXPECT_TRUE(heard) << "\"" << t << "\" is not in the accessibility tree";
  }

  // Each with the role that says what it is.
  const struct {
    const char* text;
    const char* role;
  } roles[] = {
      {"Zelto", "heading"},
      {"Updated just now", "paragraph"},
      {"Using 480 W from the battery", "paragraph"},
      {"Grid", "description term"},
      {"On", "definition"},
      {"since 9:05 AM", "paragraph"},
      {"Solar", "description term"},
      {"1.2 kW", "definition"},
      {"Home using", "description term"},
      {"860 W", "definition"},
      {"1 alert needs a look", "paragraph"},
      {"Open Zelto", "push button"},
      {"Start Zelto when I log in", "check box"},
      {"Notify me when power changes", "check box"},
      {"Version 1.0.0", "paragraph"},
      {"Quit", "push button"},
  };
  for (const auto& r : roles) {
    const Spoken* object = saying(objects, r.text);
    ASSERT_TRUE(object) << r.text;
    EXPECT_EQ(object->role, r.role) << r.text;
  }

  // The charge is a figure with its name; the mark is no picture to describe.
  const Spoken* battery = saying(objects, "Battery");
  ASSERT_TRUE(battery);
  // The default of -1 turns a missing value into a failed comparison that shows the number, where
  // at() would throw.
  EXPECT_EQ(battery->object.value("value", -1.0), 72);
  for (const auto& object : objects) EXPECT_NE(object.role, "image") << object.object.dump();

  // The reading is announced when it changes, and so is a message in its place.
  const auto live_region = std::find_if(objects.begin(), objects.end(), [](const Spoken& o) {
    // Searches `within` because a live region is usually a container: its own words can be empty
    // while the figure is said by an object inside it.
    return o.object.value("live", "") == "polite" && o.within.find("72%") != std::string::npos;
  });
  EXPECT_NE(live_region, objects.end()) << "the reading is no live region";
  push(placeholder_view("signed-out"));
  // The tree is read again because the first list is a copy from before the push.
  const auto message = document_objects();
  const auto status = std::find_if(message.begin(), message.end(), [](const Spoken& o) {
    return o.within.find("Sign in to see your home") != std::string::npos &&
           o.object.value("live", "") == "polite";
  });
  ASSERT_NE(status, message.end()) << "the message is no live region";
  EXPECT_EQ(status->role, "status bar");
}

// WCAG contrast from the engine's computed colours: `contrast(element)` is that of its text
// against the first background behind it that is not transparent.
constexpr const char* kContrast = R"js(
    const rgb = (text) => {
      const n = text.match(/[\d.]+/g).map(Number);
      // "color(srgb r g b / a)" in 0..1, "rgb(r, g, b)" and "rgba(r, g, b, a)" in 0..255.
      const unit = text.startsWith("color(") ? 1 : 255;
      return {r: n[0] / unit, g: n[1] / unit, b: n[2] / unit, a: n.length > 3 ? n[3] : 1};
    };
    const luminance = (c) => {
      const lin = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
    };
    const contrast = (element) => {
      let back = {r: 1, g: 1, b: 1, a: 1};
      for (let e = element; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.a > 0) {
          back = c;
          break;
        }
      }
      const fg = luminance(rgb(getComputedStyle(element).color)), bg = luminance(back);
      return (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
    };
)js";

// The contrast of every text the page shows against the background it is drawn on.
json contrasts() {
  // The helpers are put in front so that they are constants of the same script. White text on
  // black comes to (1 + 0.05) / (0 + 0.05) = 21, the greatest ratio there is; equal colours give
  // 1.
  return js(std::string(kContrast) + R"js(
    const seen = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      const element = node.parentElement;
      if (!text || element.closest("script") || element.getClientRects().length === 0) continue;
      const ratio = contrast(element);
      seen.push({text, ratio: Math.round(ratio * 100) / 100});
    }
    return seen;)js")
      .value_or(json::array());
}

TEST_F(Page, EveryTextMeetsTheContrastMinimumInBothSchemes) {
  // Sample data, alerts and the welcome question are shown together, so that one View brings as
  // many of the page's texts as possible before the measurement.
  const json live = changed(live_view(), {{"state", "sample"}, {"alerts", 2}},
                            {{"askedLoginItem", false}, {"sample", true}});
  const json views[] = {live, placeholder_view("signed-out"), placeholder_view("no-inverter")};
  // Dark first and light last, which leaves the light scheme in place for the tests that follow.
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ASSERT_TRUE(set_desktop_setting(
        "gtk-application-prefer-dark-theme", dark,
        dark ? "(prefers-color-scheme: dark)" : "(prefers-color-scheme: light)"));
    int measured = 0;
    for (const auto& view : views) {
      push(view);
      for (const auto& seen : contrasts()) {
        ++measured;
        // 4.5 to 1 is the WCAG minimum (level AA) for text of normal size.
        EXPECT_GE(seen["ratio"].get<double>(), 4.5) << seen["text"];
      }
    }
    // Counted anew for each scheme: without it, a scheme in which the script found no text would
    // pass unmeasured.
    EXPECT_GT(measured, 30);
  }
}

// How a control looks now, with the contrast of its text against what it is drawn on.
json looks(const std::string& id) {
  // Joins the properties that may mark a state into one string, so a change in just one of them
  // makes two looks differ. The id goes through JSON to become a quoted string literal in the
  // script.
  return js(std::string(kContrast) + "const e = document.getElementById(" + json(id).dump() +
            R"js();
    const s = getComputedStyle(e);
    return {
      look: [s.backgroundColor, s.color, s.textDecorationLine, s.boxShadow, s.borderColor].join(" | "),
      outline: s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0,
      contrast: contrast(e),
    };)js")
      .value_or(json::object());
}

TEST_F(Page, ControlsAnswerHoverPressAndKeyboardFocus) {
  const json live = live_view();
  const struct {
    const char* id;
    json view;
    // False for the checkbox, which has its label beside it and so no text whose contrast could be
    // measured.
    bool text = true;  // a control with a text of its own
  } cases[] = {
      {"open", live},
      {"quit", live},
      {"sign-in", placeholder_view("signed-out")},
      {"show-sample", placeholder_view("no-inverter")},
      {"hide-sample", changed(live, {{"state", "sample"}})},
      {"welcome-yes", changed(live, {}, {{"askedLoginItem", false}})},
      {"welcome-no", changed(live, {}, {{"askedLoginItem", false}})},
      {"open", changed(placeholder_view("signed-out"), {}, {{"askedLoginItem", false}})},
      {"login-item", live, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    push(c.view);
    // The pointer stays where the previous case left it, so it has to leave before the control's
    // look at rest is read.
    ASSERT_TRUE(pointer_away());
    const json rest = looks(c.id);
    ASSERT_TRUE(point_at(c.id));
    const json hover = looks(c.id);
    ASSERT_TRUE(mouse_button(true));
    // mouse_button() returns once the toolkit has the event; the page learns of the press a little
    // later, and until then the control would still show its hover look.
    ASSERT_TRUE(js("while (!document.getElementById(" + json(c.id).dump() +
                   ").matches(':active')) await new Promise((r) => setTimeout(r, 10));"
                   "return true;"));
    const json pressed = looks(c.id);
    // Press and release on one control make a click, so its command is sent. The command side only
    // records it and the View stays as it was; the calls are dropped after the loop.
    ASSERT_TRUE(mouse_button(false));
    ASSERT_TRUE(pointer_away());
    EXPECT_NE(hover["look"], rest["look"]) << "no change under the pointer";
    EXPECT_NE(pressed["look"], hover["look"]) << "no change while pressed";
    if (c.text) {
      for (const json* state : {&rest, &hover, &pressed}) {
        EXPECT_GE((*state)["contrast"].get<double>(), 4.5) << (*state)["look"];
      }
    }
    // The focus ring belongs to the keyboard: a control at rest must not show one.
    EXPECT_FALSE(rest["outline"]);
  }
  take_calls();

  // The keyboard's focus shows on every control it reaches.
  push(changed(live, {{"state", "sample"}}, {{"askedLoginItem", false}}));
  // The last click left the focus on a checkbox. Giving it up first means the round of Tabs does
  // not depend on which case came last.
  js("document.activeElement.blur(); return true;");
  // The first Tab may only bring the keyboard into the view.
  ASSERT_TRUE(press_key(GDK_KEY_Tab));
  std::set<std::string> reached;
  std::string before = js("return document.activeElement.id;").value_or("").get<std::string>();
  // Seven controls are expected; the further presses leave room for stops where no control has the
  // focus and for a round that begins in the middle.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(press_key(GDK_KEY_Tab));
    // The engine takes the key after the toolkit has handed it over.
    const auto id =
        js("for (let i = 0; i < 100 && document.activeElement.id === " + json(before).dump() +
           "; ++i) await new Promise((r) => setTimeout(r, 10));"
           "return document.activeElement.id;");
    // The script waits for the focus to move for at most 100 times 10 ms and then returns whatever
    // id it finds. A Tab that moved nothing is thus not caught here but by the set at the end,
    // which would lack a control.
    ASSERT_TRUE(id && id->is_string());
    before = id->get<std::string>();
    // The body has no id: the focus is on no control at this stop, and there is no ring to look
    // for.
    if (before.empty()) continue;
    reached.insert(id->get<std::string>());
    // The ring shows once the engine has taken the key (it hands the focus over first).
    const auto ring = js(R"js(
      const e = document.activeElement;
      for (let i = 0; i < 100; ++i) {
        const s = getComputedStyle(e);
        if (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0) return true;
        await new Promise((r) => setTimeout(r, 10));
      }
      return false;)js");
    EXPECT_EQ(ring, json(true)) << *id;
  }
  // Compared as a whole, so a control the keyboard cannot reach fails the test, and so does an
  // unexpected stop.
  EXPECT_EQ(reached, (std::set<std::string>{"welcome-yes", "welcome-no", "hide-sample", "open",
                                            "login-item", "notify-power", "quit"}));
  take_calls();
}

// Where the welcome question meets another call to act, only one button may have the accent: over
// a reading the question takes it from "open", but signed out it stays with "sign-in".
TEST_F(Page, OnePrimaryActionAtATime) {
  const json live = live_view();
  const struct {
    const char* name;
    json view;
    const char* primary;
  } cases[] = {
      {"a reading", live, "open"},
      {"the welcome question over a reading", changed(live, {}, {{"askedLoginItem", false}}),
       "welcome-yes"},
      {"signed out", placeholder_view("signed-out"), "sign-in"},
      {"the signed-out first run",
       changed(placeholder_view("signed-out"), {}, {{"askedLoginItem", false}}), "sign-in"},
  };
  for (const bool dark : {true, false}) {
    ASSERT_TRUE(set_desktop_setting(
        "gtk-application-prefer-dark-theme", dark,
        dark ? "(prefers-color-scheme: dark)" : "(prefers-color-scheme: light)"));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? ", dark" : ", light"));
      push(c.view);
      ASSERT_TRUE(pointer_away()) << "a button under the pointer shows its hover colour";
      // The buttons filled with the accent colour, as the engine paints them.
      const auto filled = js(R"js(
        const probe = document.createElement("div");
        probe.style.color = getComputedStyle(document.documentElement).getPropertyValue("--accent");
        document.body.appendChild(probe);
        const accent = getComputedStyle(probe).color;
        probe.remove();
        return Array.from(document.querySelectorAll("button"))
            .filter((b) => b.getClientRects().length > 0 &&
                           getComputedStyle(b).backgroundColor === accent)
            .map((b) => b.id);)js");
      // The accent is read through a probe element because a custom property comes back as it was
      // written; as the probe's colour it takes the same computed form as a button's background
      // and can be compared as text. An array of one id also fails when a second button is filled.
      EXPECT_EQ(filled, json::array({c.primary}));
    }
  }
}

TEST_F(Page, UncheckedBoxesAreNoBrightSquaresInTheDarkScheme) {
  ASSERT_TRUE(set_desktop_setting("gtk-application-prefer-dark-theme", true,
                                  "(prefers-color-scheme: dark)"));
  // From a taller page: the window shrinks under the boxes while they are looked for.
  push(changed(placeholder_view("signed-out"), {}, {{"askedLoginItem", false}}));
  push(changed(live_view(), {}, {{"loginItem", false}, {"notifyPower", true}}));
  // A box under the pointer may be drawn in another colour, which would spoil the reading of its
  // pixels.
  ASSERT_TRUE(pointer_away());
  // Inside the box, clear of the check mark in its middle.
  const auto unchecked = pixel_at("login-item", 0.3, 0.3);
  // Each call takes a picture of its own and waits before it until the window has settled and the
  // animations have ended.
  const auto checked = pixel_at("notify-power", 0.3, 0.3);
  ASSERT_TRUE(unchecked && checked);
  // The plain mean of the three channels, from 0 to 255; enough to tell a dark box from a bright
  // one.
  const auto brightness = [](const Rgb& c) { return (c.r + c.g + c.b) / 3; };
  EXPECT_LT(brightness(*unchecked), 80)
      << unchecked->r << " " << unchecked->g << " " << unchecked->b;
  // Checked, the box fills with the accent: told apart from an unchecked one at a glance.
  EXPECT_GT(std::abs(brightness(*checked) - brightness(*unchecked)), 40);
  ASSERT_TRUE(set_desktop_setting("gtk-application-prefer-dark-theme", false,
                                  "(prefers-color-scheme: light)"));
}

TEST_F(Page, TheGaugeStandsStillForThoseWhoAskedForLessMotion) {
  // Lets running animations end, pushes a new percentage and tells whether that set one going.
  // Without the first step, an earlier slide would be taken for the new one. The percentage must
  // differ from the one shown, since an unchanged width starts no transition.
  const auto moving = [](int percent) {
    js("await Promise.all(document.getAnimations().map((a) => a.finished)); return true;");
    push(changed(live_view(), {{"percent", percent}}));
    return js("return document.getAnimations().length > 0;");
  };
  EXPECT_EQ(moving(40), json(true)) << "the gauge eases to its width";
  ASSERT_TRUE(
      set_desktop_setting("gtk-enable-animations", false, "(prefers-reduced-motion: reduce)"));
  // The engine applies the preference to the style sheet a moment after it told the page.
  EXPECT_EQ(js(R"js(
    const fill = document.getElementById("gauge-fill");
    for (let i = 0; i < 200 && getComputedStyle(fill).transitionDuration !== "0s"; ++i) {
      await new Promise((r) => setTimeout(r, 10));
    }
    return getComputedStyle(fill).transitionDuration;)js"),
            json("0s"));
  EXPECT_EQ(moving(80), json(false));
  // Less motion must not mean a missed update: the bar still gets its new width, only at once.
  EXPECT_EQ(js("return document.getElementById('gauge-fill').style.width;"), json("80%"));
  ASSERT_TRUE(set_desktop_setting("gtk-enable-animations", true,
                                  "(prefers-reduced-motion: no-preference)"));
}

TEST_F(Page, AViewThatArrivedUnseenLandsWithoutASlide) {
  const char* const still = R"js(
    await Promise.all(document.getAnimations().map((a) => a.finished));
    return true;)js";
  const char* const after = R"js(
    const fill = document.getElementById("gauge-fill");
    return {hidden: document.hidden, width: fill.style.width,
            moving: document.getAnimations().length > 0};)js";
  js(still);
  ASSERT_TRUE(platform::hide(kPopoverLabel));
  // The engine tells the page that it is hidden some time after the window has gone, so the test
  // asks until the page itself knows.
  ASSERT_TRUE(wait_until([] { return js("return document.hidden;") == json(true); }));
  // Sent while hidden, the View is held and rendered as the window shows again.
  ASSERT_TRUE(platform::emit(kPopoverLabel, "zelto://state",
                             changed(live_view(), {{"percent", 30}}).dump()));
  ASSERT_TRUE(platform::show(kPopoverLabel));
  ASSERT_TRUE(wait_until([] { return js("return !document.hidden;") == json(true); }));
  // style.width is the target the page has set, not the width reached so far, so it reads the same
  // whether the bar jumps or slides. It is `moving` that tells the two apart.
  EXPECT_EQ(js(after), json({{"hidden", false}, {"width", "30%"}, {"moving", false}}))
      << "the gauge is where the View says, with nothing under way";

  // While the popover is open, a new reading eases in.
  push(changed(live_view(), {{"percent", 70}}));
  EXPECT_EQ(js(after), json({{"hidden", false}, {"width", "70%"}, {"moving", true}}));
  js(still);

  // A View that comes only after the page showed again lands too, being the first it shows.
  ASSERT_TRUE(platform::hide(kPopoverLabel));
  ASSERT_TRUE(wait_until([] { return js("return document.hidden;") == json(true); }));
  ASSERT_TRUE(platform::show(kPopoverLabel));
  ASSERT_TRUE(wait_until([] { return js("return !document.hidden;") == json(true); }));
  // Nothing was sent while the window was hidden this time, so this is the first View since the
  // show and must land like one that had been held back.
  push(changed(live_view(), {{"percent", 20}}));
  EXPECT_EQ(js(after), json({{"hidden", false}, {"width", "20%"}, {"moving", false}}));
  push(changed(live_view(), {{"percent", 60}}));
  EXPECT_EQ(js(after), json({{"hidden", false}, {"width", "60%"}, {"moving", true}}))
      << "only the first View after a show lands";
  js(still);
}

// One click to try. A control may have several rows, as the checkboxes do, whose command depends
// on the state they start from.
struct Control {
  const char* id;
  json view;  // a View in which the control shows
  json sent;  // the one call the click sends
};

TEST_F(Page, EachControlSendsItsCommand) {
  const json live = live_view();
  const json welcome = changed(live, {}, {{"askedLoginItem", false}});
  const auto sent = [](const char* command, json args) {
    return json{{"command", command}, {"args", std::move(args)}};
  };
  // Each checkbox is clicked from both states, and what it sends is the state it changes to: from
  // off it sends enabled true, from on false. "quit" can be clicked like the others because the
  // command side merely records it and answers null.
  const std::vector<Control> cases = {
      {"open", live, sent("open_zelto", {{"place", "dashboard"}})},
      {"sign-in", placeholder_view("signed-out"), sent("open_zelto", {{"place", "login"}})},
      {"show-sample", placeholder_view("no-inverter"), sent("set_sample", {{"enabled", true}})},
      {"hide-sample", changed(live, {{"state", "sample"}}),
       sent("set_sample", {{"enabled", false}})},
      {"quit", live, sent("quit", json::object())},
      {"login-item", live, sent("set_login_item", {{"enabled", true}})},
      {"login-item", changed(live, {}, {{"loginItem", true}}),
       sent("set_login_item", {{"enabled", false}})},
      {"notify-power", live, sent("set_notify_power", {{"enabled", false}})},
      {"notify-power", changed(live, {}, {{"notifyPower", false}}),
       sent("set_notify_power", {{"enabled", true}})},
      {"welcome-yes", welcome, sent("set_login_item", {{"enabled", true}})},
      {"welcome-no", welcome, sent("dismiss_welcome", json::object())},
  };
  for (const auto& c : cases) {
    push(c.view);
    // Removes a fit_popover that the push may have caused. Only the click's own call is left to
    // compare, and a window about to change its size has been told so before the pointer is
    // placed.
    take_calls();
    ASSERT_TRUE(click(c.id)) << c.id;
    ASSERT_TRUE(wait_until(page_sent_calls)) << c.id << " sent nothing";
    // The whole list is compared, so a control that sent its command twice, or a second one with
    // it, fails as well.
    EXPECT_EQ(calls_json(take_calls()), json::array({c.sent})) << c.id;
  }
}

TEST_F(Page, CheckboxKeepsItsStateUntilTheNextViewWhenItsCommandFails) {
  // answer() refuses the commands named here after they have been recorded, so the page's call is
  // still seen.
  commands().failing = {"set_notify_power"};
  const json off = changed(live_view(), {}, {{"notifyPower", false}});
  push(off);
  take_calls();
  ASSERT_TRUE(click("notify-power"));
  ASSERT_TRUE(wait_until(page_sent_calls));
  take_calls();  // and with it the refusal, which has been answered by now
  // The click turned the box on and the refusal did not turn it back: what the program has stored
  // is shown again only with the next View.
  EXPECT_EQ(reading()["notifyPower"], true);
  // The same View as before the click. The page has to apply it although nothing in it is new,
  // since the box has changed in the meantime.
  push(off);
  EXPECT_EQ(reading()["notifyPower"], false);
}

}  // namespace
}  // namespace zelto::page_test

int main(int argc, char** argv) {
  // Dates and times in a known zone and locale, whatever the machine's.
  setenv("TZ", "UTC", 1);
  // LC_ALL wins over LANG and the single LC_ variables, and LANGUAGE, which can still choose a
  // translation, is removed. This is done before the shell starts, so that processes the engine
  // launches inherit the same surroundings and the page writes dates the way the tests expect.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  testing::InitGoogleTest(&argc, argv);
  // Before the toolkit starts, which looks for the accessibility bus once.
  if (!zelto::page_test::start_accessibility_bus(ZELTO_AT_SPI_BUS_LAUNCHER)) {
    // Goes on all the same: the tests that do not read the accessibility tree can still give their
    // results.
    std::fprintf(stderr, "the accessibility tests will fail: no accessibility bus\n");
  }
  // The tests run inside the shell's main loop, on its UI thread, and their result becomes the
  // exit code of the process.
  return zelto::page_test::run_shell([] { return RUN_ALL_TESTS(); });
}
