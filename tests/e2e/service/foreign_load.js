// A top-level document of another origin that holds the bridge and calls it with about 90 MB
// of JSON (objects with an escaped character each) over the custom protocol, then 60 MB by
// message: the access table refuses both, and the test watches the shell's main loop meanwhile.
(async function () {
  const params = new URLSearchParams(location.search);
  const primary = params.get("report");
  const bridge = window[e2e.bridgeName];
  const megabytes = Number(params.get("megabytes") || 90);
  // About 30 bytes of JSON each; the control character is written as \u0001.
  const arguments_ = (mb) => {
    const payload = [];
    for (let i = 0; i < (mb << 20) / 30; i++) payload.push({ a: "x\u0001yz", b: [1, 2] });
    return payload;
  };
  const call = async (mb) => {
    let payload = arguments_(mb);
    await e2e.report(primary, "foreign-load-sending", {});
    const started = performance.now();
    const answer = await e2e.settle(bridge.invoke("plugin:event|emit", { event: "e2e-load", payload }), 120000);
    payload = null;
    return { answer, ms: Math.round(performance.now() - started) };
  };
  const byProtocol = await call(megabytes);
  // The custom protocol refused by the page's own policy: the same call by message.
  const meta = document.createElement("meta");
  meta.httpEquiv = "Content-Security-Policy";
  meta.content = "connect-src 'self' https://localhost:*";
  document.head.appendChild(meta);
  // Below the largest message text the shell takes: the access table decides on its head.
  const byMessage = await call(Math.min(megabytes, 60));
  await e2e.report(primary, "foreign-load", { byProtocol, byMessage });
})();
