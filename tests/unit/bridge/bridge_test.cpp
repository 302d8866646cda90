/*
 * Checks the two halves of the page bridge. Texts go through parse_message, which answers with an
 * id beside either a command with its arguments as JSON text or an error, and each row fixes what
 * must come out. HeldEvents takes named payloads one after another and is then emptied by take or
 * clear.
 */
#include "platform/bridge/held_events.h"
#include "platform/bridge/message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelto::platform::bridge {
namespace {

TEST(BridgeMessage, ACallIsACommandWithItsArgumentsAndMaybeAnId) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> command;  // nullopt: refused, with `why`
    std::string args = "{}";
    std::optional<std::int64_t> id = std::nullopt;
    std::string why = "";
  };
  const Case cases[] = {
      {"a call", R"({"command":"emit_state","args":{"b":1,"a":[true]}})", "emit_state",
       R"({"b":1,"a":[true]})"},
      {"with an id", R"({"id":7,"command":"quit"})", "quit", "{}", 7},
      {"an id that is no whole number is none", R"({"id":"7","command":"quit"})", "quit"},
      {"other keys are ignored", R"({"command":"quit","extra":0})", "quit"},
      {"not JSON", R"({"command":)", std::nullopt, "{}", std::nullopt,
       "a bridge message is a JSON object"},
      {"not an object", R"(["quit"])", std::nullopt, "{}", std::nullopt,
       "a bridge message is a JSON object"},
      {"no command", R"({"id":3})", std::nullopt, "{}", 3,
       "a bridge message names its \"command\" as a string"},
      {"a command that is no string", R"({"command":5})", std::nullopt, "{}", std::nullopt,
       "a bridge message names its \"command\" as a string"},
      {"args that are no object", R"({"id":5,"command":"quit","args":[1]})", std::nullopt, "{}", 5,
       "the \"args\" of a bridge message are an object"},
  };
  // Rows that expect a command leave `why` empty, and the others leave `args` at its default,
  // because each branch below reads just its own fields.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse_message(c.text);
    // The id is compared before the branch because a refused message still carries it: {"id":3}
    // has no command, yet gives 3.
    EXPECT_EQ(parsed.id, c.id);
    ASSERT_EQ(parsed.message.has_value(), c.command.has_value());
    if (c.command) {
      EXPECT_EQ(parsed.message->command, *c.command);
      EXPECT_EQ(parsed.message->args_json, c.args);
    } else {
      EXPECT_EQ(parsed.message.error().message, c.why);
    }
  }
  // Deep nesting is refused before it is built.
  const std::string deep = R"({"command":"x","args":)" + std::string(100000, '[');
  EXPECT_FALSE(parse_message(deep).message);
}

TEST(BridgeEvents, AHiddenPageGetsTheLatestOfEachEventInTheOrderLastHeld) {
  HeldEvents held;
  EXPECT_TRUE(held.empty());
  held.hold("state", "s1");
  held.hold("settings", "c1");
  held.hold("state", "s2");
  // "s2" replaces "s1" and moves behind "c1". Had the event kept its first place, the result would
  // be s2, c1.
  EXPECT_EQ(held.take(), (std::vector<std::string>{"c1", "s2"}));
  EXPECT_TRUE(held.empty()) << "given once";
  held.hold("state", "s3");
  held.clear();  // the page went
  EXPECT_TRUE(held.take().empty());
}

}  // namespace
}  // namespace zelto::platform::bridge
