// The bridge's page script against a stand-in for what the web view gives a page: location and
// window.chrome.webview (postMessage out, "message" events in).
//   node page_script_test.js SCRIPT.js ORIGIN
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const [scriptFile, origin] = process.argv.slice(2);
const script = fs.readFileSync(scriptFile, "utf8");

// A page at `pageOrigin`: what it posts, and a way to answer it as the host does.
function page(pageOrigin, { withWebView = true } = {}) {
  const posted = [];
  const listeners = [];
  const reported = [];
  const window = {};
  let context;
  const state = { refuse: null };
  if (withWebView) {
    window.chrome = {
      webview: {
        postMessage(text) {
          // The page's own kind of error, as a web view's would be.
          if (state.refuse) throw new (vm.runInContext("Error", context))(state.refuse);
          posted.push(text);
        },
        addEventListener(type, listener) {
          if (type === "message") listeners.push(listener);
        },
      },
    };
  }
  context = vm.createContext({
    window,
    location: { origin: pageOrigin },
    reportError: (error) => reported.push(error),
  });
  vm.runInContext(script, context);
  // The host's PostWebMessageAsJson: the page gets the parsed value as the event's data.
  const deliver = (json) => {
    for (const listener of listeners) listener({ data: JSON.parse(json) });
  };
  return { bridge: window.__ZELTO__, posted, deliver, reported, state };
}

const tests = [];
const test = (name, body) => tests.push([name, body]);

test("a call posts the Linux bridge's JSON with an id, and its answer settles it", async () => {
  const p = page(origin);
  const first = p.bridge.invoke("emit_state");
  const second = p.bridge.invoke("set_notify_power", { enabled: true });
  assert.deepEqual(JSON.parse(`[${p.posted.join(",")}]`), [
    { id: 1, command: "emit_state", args: {} },
    { id: 2, command: "set_notify_power", args: { enabled: true } },
  ]);
  // Answers may come in any order; each goes to its own call.
  p.deliver('{"id":2,"ok":false,"error":"command set_notify_power not allowed"}');
  p.deliver('{"id":1,"ok":true,"result":{"power":3}}');
  assert.equal(JSON.stringify(await first), '{"power":3}');
  await assert.rejects(second, { message: "command set_notify_power not allowed" });
  // An answer for no call, or a second one, changes nothing.
  p.deliver('{"id":1,"ok":true,"result":null}');
  p.deliver('{"id":99,"ok":true,"result":null}');
});

test("events go to the listeners of their name until they unlisten", () => {
  const p = page(origin);
  const got = [];
  const stop = p.bridge.listen("zelto://state", (message) => got.push(message));
  p.bridge.listen("other", () => got.push("wrong"));
  p.bridge.listen("zelto://state", () => {
    throw new Error("a listener's fault");
  });
  p.deliver('{"event":"zelto://state","payload":{"a":1}}');
  // Built in the page's realm: compared by their JSON.
  assert.equal(JSON.stringify(got), '[{"event":"zelto://state","payload":{"a":1}}]');
  assert.equal(p.reported.length, 1, "a listener that throws is reported, the others still run");
  stop();
  p.deliver('{"event":"zelto://state","payload":{"a":2}}');
  assert.equal(got.length, 1);
  assert.throws(() => p.bridge.listen("x", "not a function"), { name: "TypeError" });
});

test("the bridge is frozen and exists only on the program's own origin", () => {
  const p = page(origin);
  assert.ok(Object.isFrozen(p.bridge));
  assert.equal(typeof p.bridge.dispatch, "function");
  for (const other of ["https://zelto.example.com", origin + ":8443", "http://" + origin.slice(8)]) {
    assert.equal(page(other).bridge, undefined, other);
  }
  assert.equal(page(origin, { withWebView: false }).bridge, undefined, "no web view, no bridge");
});

test("a post that throws fails its call", async () => {
  const p = page(origin);
  p.state.refuse = "gone";
  await assert.rejects(p.bridge.invoke("quit"), { message: "gone" });
  p.state.refuse = null;
  // The failed call is forgotten: the next one pairs with its own answer.
  const next = p.bridge.invoke("quit");
  p.deliver(`{"id":${JSON.parse(p.posted[0]).id},"ok":true,"result":"done"}`);
  assert.equal(await next, "done");
});

(async () => {
  let failed = 0;
  for (const [name, body] of tests) {
    try {
      await body();
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`not ok - ${name}\n${error.stack}`);
    }
  }
  process.exit(failed ? 1 : 0);
})();
