// The demo web app: window buttons through the bridge's window commands, the app's name and
// version, and mute and deafen indicators that the tray's menu toggles.
(async function () {
  const bridge = window.__HLASIVO_INTERNALS__;
  const status = document.getElementById("status");
  const ready = (text) => fetch("/ready", { method: "POST", body: text }).catch(() => {});
  if (!bridge) {
    status.textContent = "Stránka běží mimo aplikaci Hlasivo.";
    ready("no bridge");
    return;
  }
  const invoke = (command, args) => bridge.invoke(command, args || {});
  const problems = [];
  const attempt = (promise) => promise.catch((error) => { problems.push(String(error)); return null; });

  document.getElementById("minimize").addEventListener("click", () => attempt(invoke("plugin:window|minimize")));
  document.getElementById("maximize").addEventListener("click", () => attempt(invoke("plugin:window|toggle_maximize")));
  document.getElementById("close").addEventListener("click", () => attempt(invoke("plugin:window|close")));

  const [name, version] = await Promise.all([attempt(invoke("plugin:app|name")), attempt(invoke("plugin:app|version"))]);
  if (name) document.getElementById("app-name").textContent = name;
  if (version) document.getElementById("app-version").textContent = "v" + version;

  // Mute and deafen belong to the page: the tray only asks for a toggle.
  const toggles = { "tray-mute-toggle": "mute", "tray-deafen-toggle": "deafen" };
  for (const [event, id] of Object.entries(toggles)) {
    const element = document.getElementById(id);
    const handler = bridge.transformCallback(() => {
      const off = element.classList.toggle("off");
      element.querySelector(".state").textContent = off ? (id === "mute" ? "ztlumený" : "ohlušený") : "zapnutý";
      ready(event);
    });
    await attempt(invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler }));
  }
  status.textContent = problems.length ? "Prostředí aplikace odpovídá jen zčásti: " + problems.join("; ") : "Připojeno k prostředí aplikace.";
  // The service's log shows what the page got from the app.
  ready((problems.length ? "partial" : "ready") + ` (name ${JSON.stringify(name)}, version ${JSON.stringify(version)})`);
})();
