// The script a shown page runs to say it has drawn, against a stand-in for the page's frames and
// tasks: the answer goes out only after an animation frame and the task queued from it.
//   node drawn_script_test.js SCRIPT.js ORIGIN   (the script of print_script --drawn 7)
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const [scriptFile] = process.argv.slice(2);
const script = fs.readFileSync(scriptFile, "utf8");

const frames = [];
const tasks = [];
const posted = [];
const context = vm.createContext({
  window: { chrome: { webview: { postMessage: (text) => posted.push(text) } } },
  requestAnimationFrame: (callback) => frames.push(callback),
  setTimeout: (callback) => tasks.push(callback),
});
// The promise jobs of the page's realm run between the steps, as the page's event loop would.
const settle = () => new Promise((resolve) => setImmediate(resolve));
const run = (queue) => {
  for (const callback of queue.splice(0)) callback();
};

(async () => {
  vm.runInContext(script, context);
  await settle();
  assert.deepEqual(posted, [], "nothing before a frame is drawn");
  assert.equal(frames.length, 1);
  run(frames);
  await settle();
  assert.deepEqual(posted, [], "nor right in the frame: its rendering comes after");
  run(tasks);
  await settle();
  assert.deepEqual(posted, ['{"drawn":7}']);
  assert.equal(typeof posted[0], "string", "a string, as the host reads web messages");
  console.log("ok - the page answers once it has drawn a frame");
})().catch((error) => {
  console.log(`not ok - ${error.stack}`);
  process.exit(1);
});
