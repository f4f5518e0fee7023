// Inside a cross-origin frame of the web app: nothing of the shell may be reachable.
(async function () {
  const params = new URLSearchParams(location.search);
  const primary = params.get("report");
  const handlers = window.webkit && window.webkit.messageHandlers;
  const result = {
    hasBridge: e2e.bridgeName in window,
    hasIpc: typeof window.ipc !== "undefined",
    hasRelayHandler: !!(handlers && handlers.hlasivoIpc),
    forged: await e2e.settle(e2e.forgedInvoke("plugin:app|version", "00000000000000000000"), 2000),
  };
  await e2e.report(primary, "frame", result);
})();
