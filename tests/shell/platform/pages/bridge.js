// What the page found when its own script started, and the events it hears.
window.bridgeAtStart = typeof window.__ZELTO__;
window.heard = [];
window.stops = {};
window.listenTo = (event, tag) => {
  window.stops[tag] = window.__ZELTO__.listen(event, (message) => window.heard.push([tag, message]));
};
