// The command bridge of a built-in page, what reaches the command side, and events to the page.

#include "harness.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace zelto::platform::test {
namespace {

using nlohmann::json;

// Drives both directions of the bridge from a page loaded afresh for each test. A call starts as
// script in the page, arrives in commands(), where the test's scripted answer produces a Reply,
// and comes back to the page as a result or a thrown error. Events go the other way: emit()
// delivers to listeners the page registered, and the tests read back what they recorded in
// `heard`. Delivery depends on the window being on the screen, so the Events fixture shows it
// first, while tests on Bridge itself start with it hidden.
class Bridge : public testing::Test {
 protected:
  void SetUp() override {
    reset_commands();
    // A new load gives the page a new global object, so listeners and recorded events of an
    // earlier test are gone. A failed ASSERT in SetUp() also keeps the test body from running.
    ASSERT_TRUE(load(bridge_window, page));
  }
  void TearDown() override { reset_commands(); }

  // Invokes through the page's bridge; the outcome as the page sees it.
  json invoke(const std::string& arguments) {
    // `arguments` is JavaScript source, not data. The call's parentheses belong to the raw strings
    // around it: "get_state" in quotes becomes invoke("get_state"). Rejections are caught in the
    // page, so a refused command still leaves outcome.ok true, and one that is not an Error object
    // is marked as such and fails the comparison.
    const Js outcome = js(bridge_window, R"(
        try {
          return { result: await window.__ZELTO__.invoke()" +
                                             arguments + R"() };
        } catch (error) {
          return { error: error instanceof Error ? error.message : "not an Error: " + error };
        })");
    EXPECT_TRUE(outcome.ok) << outcome.error;
    return outcome.ok ? json::parse(outcome.json) : json();
  }

  const std::string page = local("pages/bridge.html");
};

TEST_F(Bridge, IsThereBeforeThePagesOwnScriptAndCannotBeReplaced) {
  // Each attempt has a try of its own, since writing to a protected property may throw and would
  // otherwise skip the attempts after it. The identity check catches a replaced or deleted bridge,
  // the typeof checks a method that was overwritten.
  const Js found = js(bridge_window, R"(
      const before = window.__ZELTO__;
      try { window.__ZELTO__ = {}; } catch (e) {}
      try { delete window.__ZELTO__; } catch (e) {}
      try { window.__ZELTO__.invoke = null; } catch (e) {}
      return [window.bridgeAtStart, window.__ZELTO__ === before,
              typeof window.__ZELTO__.invoke, typeof window.__ZELTO__.listen];)");
  EXPECT_EQ(found.json, R"(["object",true,"function","function"])") << found.error;
}

TEST_F(Bridge, CallsReachTheCommandSideAndTheirRepliesThePage) {
  const struct {
    const char* name;
    std::string arguments;  // of invoke() in the page
    std::function<Reply(const Call&)> answer;
    std::string command;
    // Compared as text, so key order counts: the echo case expects n, text, list as the page wrote
    // them, where a round trip through a default nlohmann object would sort list first.
    std::string args_json;  // as the command side gets them
    json outcome;           // as the page sees it
  } cases[] = {
      {"result", R"("echo", { n: 1, text: "grüße </script>", list: [1, null, true] })",
       [](const Call& call) {
         return Reply{true, call.args_json, ""};
       },
       "echo", R"({"n":1,"text":"grüße </script>","list":[1,null,true]})",
       json::parse(R"({"result": {"n":1,"text":"grüße </script>","list":[1,null,true]}})")},
      {"no arguments", R"("get_state")",
       [](const Call&) {
         return Reply{true, R"({"state":"live"})", ""};
       },
       "get_state", "{}", json::parse(R"({"result": {"state": "live"}})")},
      {"null arguments", R"("get_state", null)",
       [](const Call&) {
         return Reply{true, "7", ""};
       },
       "get_state", "{}", json::parse(R"({"result": 7})")},
      {"error", R"("quit", {})",
       [](const Call&) {
         return Reply{false, "", "not allowed here"};
       },
       "quit", "{}", json::parse(R"({"error": "not allowed here"})")},
      {"result that is not JSON", R"("refresh")",
       [](const Call&) {
         // A reply marked as successful still reaches the page as an error if its result does not
         // parse.
         return Reply{true, "{broken", ""};
       },
       "refresh", "{}", json::parse(R"({"error": "the command's result is not JSON"})")},
      {"empty result", R"("refresh")",
       [](const Call&) {
         // Unlike broken JSON, an empty result is valid and arrives as null.
         return Reply{true, "", ""};
       },
       "refresh", "{}", json::parse(R"({"result": null})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a reset for each case the calls would add up, and the count of one below would fail
    // from the second case on.
    reset_commands();
    commands().answer = c.answer;
    EXPECT_EQ(invoke(c.arguments), c.outcome);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(commands().calls.size(), 1u);
    const Call& call = commands().calls[0];
    EXPECT_EQ(call.label, bridge_window);
    EXPECT_EQ(call.page_url, page);
    EXPECT_EQ(call.command, c.command);
    EXPECT_EQ(call.args_json, c.args_json);
  }
}

TEST_F(Bridge, MalformedMessagesAreRefusedBeforeTheCommandSide) {
  const struct {
    const char* name;
    // JavaScript source again: 42 is posted as a number, while the quoted "not json" is posted as
    // a string whose content does not parse. Null "args" are refused at this level, though
    // invoke() with null arguments arrives as {}.
    const char* message;  // posted straight to the message handler
    const char* error;
  } cases[] = {
      {"a number", "42", "a bridge message is a JSON string"},
      {"an object", R"({ command: "echo", args: {} })", "a bridge message is a JSON string"},
      {"not JSON", R"("not json")", "a bridge message is a JSON object"},
      {"a JSON array", R"("[\"echo\", {}]")", "a bridge message is a JSON object"},
      {"JSON with trailing text", R"('{"command": "echo"} x')",
       "a bridge message is a JSON object"},
      {"no command", R"('{"args": {}}')", "a bridge message names its \"command\" as a string"},
      {"a number as command", R"('{"command": 7}')",
       "a bridge message names its \"command\" as a string"},
      {"arguments as array", R"('{"command": "echo", "args": [1]}')",
       "the \"args\" of a bridge message are an object"},
      {"null arguments", R"('{"command": "echo", "args": null}')",
       "the \"args\" of a bridge message are an object"},
      {"a 1 MB string", R"("x".repeat(1 << 20))", "a bridge message is a JSON object"},
      {"1 MB of nesting", R"("[".repeat(1 << 20))", "a bridge message is a JSON object"},
      {"a 1 MB unfinished object", R"('{"command": "echo", "args": {"a": "' + "x".repeat(1 << 20))",
       "a bridge message is a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // If a message were accepted, "answered" would come back, which matches none of the expected
    // errors.
    const Js outcome = js(bridge_window, std::string(R"(
        try {
          await window.webkit.messageHandlers.zelto.postMessage()") +
                                             c.message + R"();
          return "answered";
        } catch (error) {
          return error instanceof Error ? error.message : String(error);
        })");
    // The script's return value comes back as JSON text, so the expected message is quoted and
    // escaped the same way before comparing.
    EXPECT_EQ(outcome.json, json(c.error).dump()) << outcome.error;
  }
  // Nothing resets the record inside the loop, so this one check covers all the cases.
  EXPECT_TRUE(commands().calls.empty());
}

TEST_F(Bridge, AWindowWithTheBridgeHoldsNothingButBuiltInPages) {
  Server server;
  const std::string remote = server.url("/remote.html");
  int loads = 0;
  on_page_load(bridge_window, [&] { ++loads; });
  // The program, the page's script and a dropped file alike.
  EXPECT_TRUE(navigate(bridge_window, remote));
  EXPECT_TRUE(js(bridge_window, "location.href = \"" + remote + "?by-page\"").ok);
  EXPECT_TRUE(js(bridge_window, "location.href = \"file:///etc/hostname\"").ok);
  EXPECT_TRUE(js(bridge_window, "location.href = \"about:blank\"").ok);
  // Navigations are decided in order: once a built-in page after them has loaded, none of them
  // can load any more.
  const std::string after = page + "?after";
  ASSERT_TRUE(load(bridge_window, after));
  EXPECT_EQ(current_url(bridge_window), after);
  EXPECT_EQ(server.requests(), std::vector<std::string>{});
  // Only the load of `after` counts. This also covers the file and about:blank attempts, which
  // would leave no trace in the server's requests.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(js(bridge_window, "return window.bridgeAtStart").json, R"("object")");
  // The callback refers to the local `loads`, which ends with this test, so a later load must not
  // run it.
  on_page_load(bridge_window, nullptr);
}

// Events to a page that is on the screen.
class Events : public Bridge {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp() only returns from that function; the wrapper makes it
    // end this one too.
    ASSERT_NO_FATAL_FAILURE(Bridge::SetUp());
    // The test before hid it a moment ago: an event sent while the show still waits would be
    // held for the show, not run at once.
    ASSERT_TRUE(shown_and_mapped(bridge_window));
  }
  void TearDown() override {
    // Leaves the window hidden for tests that rely on events being held.
    hide(bridge_window);
    Bridge::TearDown();
  }
};

TEST_F(Events, ReachTheListenersOfTheirNameWithThePayload) {
  // The failing listener sits between "first" and "second" to show that its exception does not
  // keep later listeners from running.
  ASSERT_TRUE(js(bridge_window, R"(
      listenTo("test://state", "first");
      __ZELTO__.listen("test://state", () => { throw new Error("a listener that fails"); });
      listenTo("test://state", "second");
      listenTo("say \"hi\"", "quoted");
      listenTo("test://other", "other");)")
                  .ok);
  // Also a raw line separator, which a script literal takes only since ES2019.
  const std::string payload = R"({"text":"</script>\u2028'\" @SCHEME@","raw":")"
                              "\xe2\x80\xa8"
                              R"(","n":[1,2.5,null,true],"o":{}})";
  EXPECT_TRUE(emit(bridge_window, "test://state", payload));
  EXPECT_TRUE(emit(bridge_window, "say \"hi\"", "[1]"));
  // Ends only the first listener, so the payload 2 is heard by "second" alone.
  EXPECT_TRUE(js(bridge_window, "stops.first()").ok);
  EXPECT_TRUE(emit(bridge_window, "test://state", "2"));

  auto heard = [](const char* tag, const char* event, json sent) {
    // The inner braces become an object because each of their elements is a pair led by a string;
    // json::array() keeps the outer list a list.
    return json::array({tag, {{"event", event}, {"payload", std::move(sent)}}});
  };
  const json expected = json::array({
      heard("first", "test://state", json::parse(payload)),
      heard("second", "test://state", json::parse(payload)),
      heard("quoted", "say \"hi\"", json::array({1})),
      heard("second", "test://state", 2),
  });
  EXPECT_EQ(json::parse(js(bridge_window, "return heard").json), expected);
}

TEST_F(Events, CanBeSentFromAnyThread) {
  ASSERT_TRUE(js(bridge_window, R"(listenTo("test://state", "poller"))").ok);
  // Empty until the poller has finished, which keeps "not yet" apart from a delivery that returned
  // false.
  std::optional<bool> sent;
  std::thread poller([&] {
    const bool delivered = emit(bridge_window, "test://state", R"({"from":"poller"})");
    call([&] { sent = delivered; });
  });
  // Waiting comes before join() because the main loop must keep running for the poller's call() to
  // be carried out; joining first would block it.
  EXPECT_TRUE(wait_until([&] { return sent.has_value(); }));
  poller.join();
  EXPECT_EQ(sent, true);
  EXPECT_EQ(json::parse(js(bridge_window, "return heard").json),
            json::parse(R"([["poller",{"event":"test://state","payload":{"from":"poller"}}]])"));
}

// Built on Bridge rather than Events, since the window has to be hidden when the first events are
// sent.
TEST_F(Bridge, AHiddenPageGetsTheLatestOfEachEventOnceShown) {
  ASSERT_TRUE(js(bridge_window, R"(
      listenTo("test://state", "state");
      listenTo("test://other", "other");)")
                  .ok);
  EXPECT_TRUE(emit(bridge_window, "test://state", "1"));
  EXPECT_TRUE(emit(bridge_window, "test://other", R"("a")"));
  // Replaces the held 1, so showing the window delivers two events, "a" and then 2, not three.
  EXPECT_TRUE(emit(bridge_window, "test://state", "2"));
  // Scripts run in order, so anything already sent would be heard by now.
  EXPECT_EQ(js(bridge_window, "return heard").json, "[]");

  ASSERT_TRUE(show(bridge_window));
  EXPECT_TRUE(wait_until([] { return js(bridge_window, "return heard.length").json == "2"; }));
  EXPECT_EQ(json::parse(js(bridge_window, "return heard").json), json::parse(R"([
      ["other", {"event": "test://other", "payload": "a"}],
      ["state", {"event": "test://state", "payload": 2}]])"));
  // Shown, it hears every event at once.
  EXPECT_TRUE(emit(bridge_window, "test://state", "3"));
  EXPECT_TRUE(wait_until([] { return js(bridge_window, "return heard.length").json == "3"; }));
  ASSERT_TRUE(hide(bridge_window));

  // What was held for a page is not handed to the next one.
  EXPECT_TRUE(emit(bridge_window, "test://state", "4"));
  ASSERT_TRUE(load(bridge_window, page));
  ASSERT_TRUE(js(bridge_window, R"(listenTo("test://state", "state"))").ok);
  ASSERT_TRUE(show(bridge_window));
  EXPECT_TRUE(emit(bridge_window, "test://state", "5"));
  // Waits for anything at all rather than for exactly one event, so that a leftover 4 would show
  // up in the comparison.
  EXPECT_TRUE(wait_until([] { return js(bridge_window, "return heard.length").json != "0"; }));
  EXPECT_EQ(json::parse(js(bridge_window, "return heard").json),
            json::parse(R"([["state", {"event": "test://state", "payload": 5}]])"));
  hide(bridge_window);
}

TEST_F(Bridge, EventsGoNowhereElse) {
  EXPECT_FALSE(emit(bridge_window, "test://state", "{broken"));
  // An empty payload is refused, whereas an empty command result counts as null.
  EXPECT_FALSE(emit(bridge_window, "test://state", ""));
  EXPECT_FALSE(emit("nowhere", "test://state", "{}"));
  // A built-in page in a window without the bridge has nothing that could listen.
  EXPECT_FALSE(emit(plain_window, "test://state", "{}"));
}

}  // namespace
}  // namespace zelto::platform::test
