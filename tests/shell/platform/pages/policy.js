// Records what the page's policy refuses, then tries a script from the address in ?remote=.
window.externalRan = true;
window.violations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
});
const remote = new URLSearchParams(location.search).get("remote");
if (remote) {
  const script = document.createElement("script");
  script.src = remote;
  document.head.append(script);
}
