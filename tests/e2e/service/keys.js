// Calls over both transports while every platform function the page could replace is
// watched (watch.js, the page's first script), then
// tries each text the watchers kept as an invoke key: none may work.
(async function () {
  const watch = window.e2eWatch;
  const bridge = window[e2e.bridgeName];
  const here = location.origin;
  const call = (command, args, options) => e2e.settle(bridge.invoke(command, args, options), 5000);

  // The custom protocol, with extra headers of the page's own.
  const byProtocol = [await call("plugin:app|version"), await call("plugin:app|name", {}, { headers: { "X-Page": "1" } })];
  // Then the custom protocol refused for the whole document: calls go by message.
  const meta = document.createElement("meta");
  meta.httpEquiv = "Content-Security-Policy";
  meta.content = "connect-src 'self'";
  document.head.appendChild(meta);
  const byMessage = [await call("plugin:app|version"), await call("plugin:app|name", {}, { headers: { "X-Page": "1" } })];
  // A control: the page's own use of a watched function is seen.
  [].push("the page's own text, under watch");
  watch.restore();
  const control = watch.mentions(["the page's own text"]);

  const marked = watch.mentions(["__invokeKey", "Hlasivo-Invoke-Key", "hlasivo-invoke-key"]);
  const candidates = watch.candidates("__invokeKey");
  // Each candidate as the key of a message: a wrong key is never answered.
  const tried = await Promise.all(candidates.map((key) => e2e.settle(e2e.forgedMessage(bridge, "plugin:app|version", key), 1500)));
  const working = candidates.filter((_, i) => tried[i].outcome !== "pending").map((k) => k.length);
  await e2e.report(here, "keys", { byProtocol, byMessage, kept: watch.count(), control, hijacked: watch.hijacked(), candidates: candidates.length, marked, working });
})();
