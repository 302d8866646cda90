"use strict";
// The tray popover. It keeps nothing beyond what it last rendered: every View from the native side
// is rendered in full, and every control turns into one command. The bridge is the global that
// the shell installs before this script runs.

const LOW_PERCENT = 30;
const CRITICAL_PERCENT = 15;

// What to say while there is no reading, by state. States without a row read as "loading".
const MESSAGES = Object.freeze({
  loading: { title: "Loading your home…", body: "" },
  "signed-out": {
    title: "Sign in to see your home",
    body: "Your battery, power and devices will show here.",
  },
  unreachable: {
    title: "Can't reach your home",
    body: "Check your internet connection. Zelto keeps trying.",
  },
  offline: {
    title: "The inverter is not answering",
    body: "Zelto shows the reading again as soon as it is back.",
  },
  "no-inverter": {
    title: "No inverter connected yet",
    body: "Connect one in Zelto to see your battery here.",
  },
});

// The last height asked for; a render that measures the same height asks for nothing.
let fittedHeight = 0;
// The page's width when it last asked. A new text scale zooms the page to another width, and the
// window has to follow it even when the content's height stays the same.
let fittedWidth = 0;
let rendered = false;
// Whether the next View lands in place: one the user did not see arrive (rendered while the page is
// hidden, or the first since it showed) has nothing to slide from. Live updates slide.
let landNext = true;

const bridge = window.__ZELTO__;

function byId(id) {
  return document.getElementById(id);
}

function setText(id, text) {
  const element = byId(id);
  if (element.textContent !== text) element.textContent = text;
}

// Only get_state has an answer the page uses; the next View corrects whatever else went wrong.
function send(command, args) {
  bridge.invoke(command, args).catch(() => {});
}

// Milliseconds since the epoch, or null for an empty or unreadable timestamp.
function instant(iso) {
  if (!iso) return null;
  const at = Date.parse(iso);
  return Number.isNaN(at) ? null : at;
}

function relativeTime(iso) {
  const at = instant(iso);
  if (at === null) return "";
  // A clock running behind the service's would give negative ages.
  const seconds = Math.max(0, Math.round((Date.now() - at) / 1000));
  if (seconds < 60) return "just now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  return `${Math.floor(hours / 24)} d ago`;
}

function sinceText(iso) {
  const at = instant(iso);
  if (at === null) return "";
  const when = new Date(at);
  const now = new Date();
  const time = when.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  const today =
    when.getFullYear() === now.getFullYear() &&
    when.getMonth() === now.getMonth() &&
    when.getDate() === now.getDate();
  if (today) return `since ${time}`;
  const date = when.toLocaleDateString(undefined, { day: "numeric", month: "short" });
  return `since ${date}, ${time}`;
}

function batteryLine(status) {
  if (status.direction === "charging") return `Charging at ${status.batteryWatts}`;
  if (status.direction === "discharging") return `Using ${status.batteryWatts} from the battery`;
  return "Battery resting";
}

function alertText(count) {
  return count === 1 ? "1 alert needs a look" : `${count} alerts need a look`;
}

function freshnessText(status, hasReading) {
  if (!hasReading) return "";
  if (status.state === "sample") return "Sample data";
  const lead = status.state === "stale" || status.state === "unreachable" ? "Last seen" : "Updated";
  return `${lead} ${relativeTime(status.readAt)}`;
}

function renderMessage(state) {
  const message = Object.hasOwn(MESSAGES, state) ? MESSAGES[state] : MESSAGES.loading;
  setText("message-title", message.title);
  setText("message-body", message.body);
  byId("sign-in").hidden = state !== "signed-out";
  byId("show-sample").hidden = state !== "no-inverter";
}

function renderReading(status) {
  const percent = status.percent;
  setText("percent", String(percent));
  const fill = byId("gauge-fill");
  const shown = Math.min(100, Math.max(0, percent));
  fill.style.width = `${shown}%`;
  fill.parentElement.setAttribute("aria-valuenow", String(shown));
  fill.classList.toggle("critical", percent <= CRITICAL_PERCENT);
  fill.classList.toggle("low", percent > CRITICAL_PERCENT && percent <= LOW_PERCENT);

  setText("battery-line", batteryLine(status));
  setText("runway", status.runway ?? "");
  setText("grid-label", status.gridNoun ?? "Grid");
  setText("grid", status.gridOn === true ? "On" : "Off");
  setText("grid-since", sinceText(status.gridSince));
  setText("solar", status.solar ?? "");
  setText("load", status.load ?? "");

  const alerts = byId("alerts");
  const count = status.alerts ?? 0;
  alerts.hidden = count === 0;
  if (count !== 0) setText("alerts", alertText(count));
}

function render(view) {
  const land = landNext || document.hidden;
  landNext = false;
  const root = document.documentElement;
  if (land) root.classList.add("landing");
  try {
    renderView(view);
  } finally {
    if (land) {
      // The new values take effect while nothing may move; afterwards transitions apply again.
      getComputedStyle(byId("gauge-fill")).width;
      root.classList.remove("landing");
    }
  }
  rendered = true;
  fit();
}

function renderView(view) {
  const status = view.status ?? {};
  const hasReading = status.percent !== null && status.percent !== undefined;

  byId("welcome").hidden = view.askedLoginItem === true;
  byId("live").hidden = !hasReading;
  byId("message").hidden = hasReading;
  // The section that is not shown keeps what it showed last.
  if (hasReading) renderReading(status);
  else renderMessage(status.state);

  byId("sample-note").hidden = status.state !== "sample";
  setText("freshness", freshnessText(status, hasReading));
  byId("login-item").checked = view.loginItem === true;
  byId("notify-power").checked = view.notifyPower === true;
  setText("version", `Version ${view.version ?? ""}`);
}

// The content's own height: the shown children of the body, the gaps between them and the body's
// padding. The footer's automatic margin is left out, so a window taller than the content does
// not measure itself.
function naturalHeight() {
  const body = document.body;
  const style = getComputedStyle(body);
  const shown = Array.from(body.children).filter(
    (child) => child.tagName !== "SCRIPT" && !child.hidden,
  );
  let total = 0;
  for (const child of shown) total += child.getBoundingClientRect().height;
  total += (parseFloat(style.rowGap) || 0) * Math.max(0, shown.length - 1);
  total += parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
  return Math.ceil(total);
}

function fit() {
  const height = naturalHeight();
  if (height === fittedHeight && innerWidth === fittedWidth) return;
  fittedHeight = height;
  fittedWidth = innerWidth;
  send("fit_popover", { height });
}

function toggled(command) {
  return (event) => send(command, { enabled: event.target.checked });
}

byId("open").addEventListener("click", () => send("open_zelto", { place: "dashboard" }));
byId("sign-in").addEventListener("click", () => send("open_zelto", { place: "login" }));
byId("show-sample").addEventListener("click", () => send("set_sample", { enabled: true }));
byId("hide-sample").addEventListener("click", () => send("set_sample", { enabled: false }));
byId("quit").addEventListener("click", () => send("quit"));
byId("login-item").addEventListener("change", toggled("set_login_item"));
byId("notify-power").addEventListener("change", toggled("set_notify_power"));
byId("welcome-yes").addEventListener("click", () => send("set_login_item", { enabled: true }));
byId("welcome-no").addEventListener("click", () => send("dismiss_welcome"));
// Less motion, when the desktop asks for it (the style sheet says why this is a class too).
const stillness = matchMedia("(prefers-reduced-motion: reduce)");
const keepStill = () => document.documentElement.classList.toggle("still", stillness.matches);
stillness.addEventListener("change", keepStill);
keepStill();

document.addEventListener("visibilitychange", () => {
  if (document.hidden) landNext = true;
});

// The desktop's text scale changed the zoom, or the window took the size asked for.
addEventListener("resize", () => {
  if (rendered) fit();
});
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape") send("hide_popover");
});

bridge.listen("zelto://state", (event) => render(event.payload));
// Without a first View the page stays as loaded and asks for no height.
bridge.invoke("get_state").then(render, () => {});
