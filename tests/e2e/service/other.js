// A top-level document of another origin: the bridge is there, the access table refuses.
(async function () {
  const params = new URLSearchParams(location.search);
  const primary = params.get("report");
  const bridge = window[e2e.bridgeName];
  const result = { hasBridge: !!bridge, calls: {} };
  // The local asset origin allows the web app's origin only.
  result.logo = await fetch("hlasivo://localhost/logo.png").then(() => "readable", () => "unreadable");
  if (bridge) {
    for (const command of ["plugin:app|version", "is_window_maximized"])
      result.calls[command] = await e2e.settle(bridge.invoke(command, {}), 5000);
  }
  await e2e.report(primary, "other-origin", result);
})();
