// End-to-end tests of the Linux client in the real engine, on a private desktop.
//
//   node e2e.mjs build --source DIR --build-dir DIR [--type Debug] [--generator G] [--jobs N]
//   node e2e.mjs run   --source DIR --build-dir DIR --watcher PATH [--notifications PATH] [--only a,b] [--binary PATH]
//
// `build` configures and builds a client of its own whose service host is localhost on a port
// fixed at build time (chosen free once, chosen again only when something else has taken it),
// trusting for that host only a throw-away certificate that `build` makes and compiles in.
// `run` starts Xvfb, openbox, a private session bus, a stand-in panel that watches tray items,
// the local HTTPS service on that port, and the client, and checks what they do.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { start, stop, stopAll, run, waitExit, waitFor, lineReader, log, Checks, mkdirp, tempDir } from "./lib/harness.mjs";
import { startDesktop, windowsOf, windowName, geometry, wmState, motifHints, workArea, activeWindow, gdbus, busNames, menuLayout, itemProperty, frameOf } from "./lib/desktop.mjs";
import { startService } from "./lib/service.mjs";
import { options, portFree, cachedPort, servicePort, certFiles, ensureCertificate } from "./lib/client_build.mjs";
import * as hardening from "./hardening.mjs";
import * as engineUi from "./engine_ui.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const TITLE = "Hlasivo — Communication Platform";
const MENU = [
  { label: "🚀 Otevřít Hlasivo", type: "standard" },
  { label: null, type: "separator" },
  { label: "🎙️ Ztlumit mikrofon", type: "standard" },
  { label: "🎧 Ztlumit zvuk (Deafen)", type: "standard" },
  { label: null, type: "separator" },
  { label: "❌ Ukončit aplikaci", type: "standard" },
];

async function build(opts) {
  const buildDir = path.resolve(opts["build-dir"]);
  const port = await servicePort(buildDir);
  const args = ["-S", path.resolve(opts.source), "-B", buildDir, "-DHLASIVO_BUILD_TESTS=OFF",
    `-DHLASIVO_SERVICE_HOST=localhost:${port}`, `-DHLASIVO_DEV_TLS_CERT=${certFiles(buildDir).cert}`];
  if (opts.type) args.push(`-DCMAKE_BUILD_TYPE=${opts.type}`);
  if (opts.generator && !fs.existsSync(path.join(buildDir, "CMakeCache.txt"))) args.push("-G", opts.generator);
  // The certificate is compiled into the client: make it first, and keep it between runs.
  await ensureCertificate(buildDir);
  log(`e2e build: service host localhost:${port} in ${buildDir}`);
  for (const step of [args, ["--build", buildDir, "--target", "hlasivo", "-j", String(opts.jobs ?? os.cpus().length)]]) {
    const r = await run("cmake", step, { timeout: 45 * 60 * 1000 });
    process.stdout.write(r.stdout.split("\n").filter((l) => /error|warning|Error/.test(l)).join("\n"));
    if (r.code !== 0) {
      process.stderr.write(r.stdout + r.stderr);
      throw new Error(`cmake ${step[0]} failed`);
    }
  }
}

// ---------------------------------------------------------------- the client

async function launch(ctx, name) {
  const home = mkdirp(path.join(ctx.work, "home"));
  const env = {
    ...ctx.desktop.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    LANG: "C.UTF-8",
  };
  delete env.XDG_RUNTIME_DIR;
  const client = start(`client ${name}`, ctx.binary, [], { env, logFile: path.join(ctx.work, `client-${name}.log`) });
  return client;
}

async function mainWindow(ctx, client) {
  return waitFor("the main window", async () => {
    for (const id of await windowsOf(ctx.desktop.env, client.child.pid)) if ((await windowName(ctx.desktop.env, id)) === TITLE) return id;
    return null;
  }, 30000, 200);
}

async function endClient(client, checks, name, ms = 15000) {
  const status = await waitExit(client, ms);
  checks.equal(`${name}: the client ends with status 0`, status && { code: status.code, signal: status.signal }, { code: 0, signal: null });
  await stop(client);
}

// ---------------------------------------------------------------- scenarios

// What the screen shows, kept with the logs of a failed scenario.
async function snap(ctx, name) {
  await run("import", ["-window", "root", path.join(ctx.work, `${name.replace(/\W+/g, "-")}.png`)], { env: ctx.desktop.env });
}

async function windowAndTray(ctx, checks) {
  const { env } = ctx.desktop;
  ctx.service.setPlan({ name: "idle" });
  const client = await launch(ctx, "window-and-tray");
  try {
    const loaded = await ctx.service.waitReport((r) => r.name === "loaded", 60000, "the web app to load");
    checks.equal("the web view opens the service's web app over TLS", loaded.url, `${ctx.service.origin}/app`);

    const id = await mainWindow(ctx, client);
    const area = await workArea(env);
    const g = await geometry(env, id);
    checks.equal("the window is 1400 × 900", [g.width, g.height], [1400, 900]);
    checks.ok("the window is centred in the work area",
      Math.abs(g.x - (area.x + (area.width - 1400) / 2)) <= 1 && Math.abs(g.y - (area.y + (area.height - 900) / 2)) <= 1,
      `at ${g.x},${g.y} in ${JSON.stringify(area)}`);
    const hints = await motifHints(env, id);
    checks.ok("the window has no frame", hints && hints[0] & 2 && hints[2] === 0, `_MOTIF_WM_HINTS ${hints}`);

    // The tray item registers with the watcher.
    const line = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`), 20000, "the tray item");
    const service = line.split(" ")[1];
    checks.ok("the tray item registers with the StatusNotifierWatcher", !!service);
    const tooltip = await itemProperty(env, service, "ToolTip");
    checks.ok("the tray tooltip", tooltip && tooltip.includes(`'${TITLE}'`), tooltip);
    const pixmap = await itemProperty(env, service, "IconPixmap");
    checks.ok("the tray icon is a 32 × 32 pixmap", pixmap && /\[\(32, 32, \[?/.test(pixmap), pixmap && pixmap.slice(0, 60));
    const menu = await menuLayout(env, service);
    checks.equal("the tray menu's entries", menu.map(({ label, type }) => ({ label, type })), MENU);

    // A left click (Activate) reveals the minimised window.
    await run("xdotool", ["windowminimize", String(id)], { env });
    await waitFor("the window to be minimised", async () => (await wmState(env, id)).includes("_NET_WM_STATE_HIDDEN"), 10000);
    const activated = await gdbus(env, ["--dest", service, "--object-path", "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate", "10", "10"]);
    checks.equal("Activate is answered", activated.code, 0);
    const revealed = await waitFor("the window to come back", async () => {
      const state = await wmState(env, id);
      const geo = await geometry(env, id);
      return !state.includes("_NET_WM_STATE_HIDDEN") && geo.mapState === "IsViewable";
    }, 10000).catch(() => false);
    checks.ok("Activate reveals the minimised window", revealed, JSON.stringify(await wmState(env, id)));
    const active = await waitFor("the window to be active", async () => (await activeWindow(env)) === id, 5000).catch(() => false);
    checks.ok("Activate gives the window the focus", active);

    // Quit from the menu.
    const quit = menu.find((e) => e.label === MENU[5].label);
    const clicked = await gdbus(env, ["--dest", service, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
      String(quit?.id ?? -1), "'clicked'", "<0>", "0"]);
    checks.equal("the menu's clicked event is answered", clicked.code === 0 ? 0 : clicked.stderr, 0);
    await endClient(client, checks, "quit from the tray menu");
    const gone = await ctx.watcher.next((l) => l === `unregistered ${service}`, 5000, "the tray item to leave").catch(() => null);
    checks.ok("the tray item leaves the bus at exit", gone);
  } catch (error) {
    await snap(ctx, "window and tray");
    checks.fail("window and tray", error);
  } finally {
    await stop(client);
  }
}

async function closeWindow(ctx, checks) {
  ctx.service.setPlan({ name: "idle" });
  const client = await launch(ctx, "close");
  try {
    const id = await mainWindow(ctx, client);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await endClient(client, checks, "closing the window");
  } catch (error) {
    await snap(ctx, "closing the window");
    checks.fail("closing the window", error);
  } finally {
    await stop(client);
  }
}

async function bridge(ctx, checks) {
  const { service } = ctx;
  service.clear();
  service.setPlan({ name: "bridge" });
  const client = await launch(ctx, "bridge");
  const report = (name, ms = 30000) => service.waitReport((r) => r.name === name, ms, `the page's ${name} report`);
  try {
    const m = await report("members", 60000);
    const fixed = ["invoke", "transformCallback", "unregisterCallback", "runCallback", "callbacks", "convertFileSrc", "metadata", "ipc", "postMessage"];
    checks.ok("the bridge object has its members", m.members && fixed.every((n) => n in m.members), JSON.stringify(m.members && Object.keys(m.members)));
    const loose = fixed.filter((n) => m.members?.[n] && (m.members[n].writable || m.members[n].enumerable || m.members[n].configurable));
    checks.equal("the bridge's members are read-only, hidden and fixed", loose, []);
    checks.ok("plugins is an ordinary property", m.members?.plugins?.writable && m.members.plugins.enumerable && m.members.plugins.configurable);
    checks.equal("metadata names the window and the web view", m.metadata, { currentWindow: { label: "main" }, currentWebview: { label: "main" } });
    checks.equal("the shell-environment flag", m.envFlag, { value: true, writable: false, configurable: false });
    checks.equal("window.ipc is a fixed, frozen object", m.ipc, { writable: false, configurable: false, frozen: true, postMessage: "function" });
    checks.equal("convertFileSrc", m.convertFileSrc, "ipc://localhost/a%20b%2Fc");

    const logo = await report("logo");
    const expected = crypto.createHash("sha256").update(fs.readFileSync(path.join(ctx.source, "web", "logo.png"))).digest("hex");
    // Readable across origins only because the answer allows the web app's origin.
    checks.equal("the local asset origin serves the logo byte for byte to the web app",
      [logo.status, logo.type, logo.length, logo.sha256],
      [200, "image/png", fs.statSync(path.join(ctx.source, "web", "logo.png")).size, expected]);

    const inv = await report("invoke");
    checks.equal("a program command is refused to the remote origin (custom protocol)", inv.refusal,
      { outcome: "rejected", error: "Command is_window_maximized not allowed by ACL" });
    checks.ok("a granted command is answered (custom protocol)", inv.granted.outcome !== "pending", JSON.stringify(inv.granted));
    checks.ok("a wrong invoke key gets no answer", inv.wrongKey.outcome === "pending" || inv.wrongKey.outcome === "rejected", JSON.stringify(inv.wrongKey));
    checks.ok("the engine refused the custom protocol", inv.violations.some((u) => u.startsWith("ipc")), JSON.stringify(inv.violations));
    checks.equal("after that the call goes by message and is answered", inv.byMessage,
      { outcome: "rejected", error: "Command is_window_maximized not allowed by ACL" });
    checks.equal("later calls go by message as well", inv.byMessageAgain.outcome, inv.granted.outcome);
    checks.equal("the page never sees the invoke key in flight", inv.seen, { ipcFetches: 0, headerSets: 0, messages: 0 });

    const frame = await report("frame");
    checks.equal("a cross-origin frame gets nothing of the shell",
      { hasBridge: frame.hasBridge, hasIpc: frame.hasIpc, hasRelayHandler: frame.hasRelayHandler, answered: frame.forged.outcome === "resolved" },
      { hasBridge: false, hasIpc: false, hasRelayHandler: false, answered: false });

    // The page then goes to the local origin's start page, which sends it back to the web
    // app in place of itself; from there it leaves for another origin.
    service.setPlan({ name: "other-origin" });
    const back = await service.waitReport((r) => r.name === "loaded" && r.plan === "other-origin", 30000, "the start page's redirect");
    checks.equal("the start page replaces itself with the web app", [back.url, back.historyLength], [`${service.origin}/app`, 2]);
    const other = await report("other-origin");
    checks.equal("another origin gets the bridge and the access table's refusals", other, {
      name: "other-origin",
      hasBridge: true,
      logo: "unreadable",
      calls: {
        "plugin:app|version": { outcome: "rejected", error: "Command plugin:app|version not allowed by ACL" },
        is_window_maximized: { outcome: "rejected", error: "Command is_window_maximized not allowed by ACL" },
      },
    });
    const id = await mainWindow(ctx, client);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await endClient(client, checks, "closing after the bridge tests");
  } catch (error) {
    await snap(ctx, "bridge");
    checks.fail("bridge", error);
  } finally {
    await stop(client);
  }
}

async function events(ctx, checks) {
  const { service } = ctx;
  const { env } = ctx.desktop;
  service.clear();
  service.setPlan({ name: "events" });
  const client = await launch(ctx, "events");
  const report = (name, ms = 30000) => service.waitReport((r) => r.name === name, ms, `the page's ${name} report`);
  try {
    const echo = await report("echo", 60000);
    checks.equal("an event the page emits reaches the page's listener", echo.echo, { event: "e2e-ping", payload: { n: 1 } });
    await report("events-armed");
    const id = await mainWindow(ctx, client);

    await run("xdotool", ["windowsize", String(id), "1200", "800"], { env });
    const resized = await service.waitReport((r) => r.name === "resized" && r.payload.width === 1200, 10000, "the resize event");
    checks.equal("the window's resize reaches the page in physical pixels", resized.payload, { width: 1200, height: 800 });
    const g = await geometry(env, id);
    checks.equal("the window really has that size", [g.width, g.height], [1200, 800]);

    // Mute and deafen chosen in the tray's menu, through the real StatusNotifierItem.
    try {
      const line = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`), 20000, "the tray item");
      const item = line.split(" ")[1];
      const menu = await menuLayout(env, item);
      for (const [label, event] of [[MENU[2].label, "tray-mute-toggle"], [MENU[3].label, "tray-deafen-toggle"]]) {
        const entry = menu.find((e) => e.label === label);
        await gdbus(env, ["--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event", String(entry?.id ?? -1), "'clicked'", "<0>", "0"]);
        const got = await report(event, 10000);
        checks.equal(`the tray's ${event} reaches the page's listener`, [got.event, got.payload], [event, null]);
      }
    } catch (error) {
      checks.fail("the tray's mute and deafen", error);
    }


    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    const asked = await report("close-requested", 10000);
    checks.equal("the page hears the close request", asked.payload, null);
    await report("close-released", 10000);
    checks.ok("a listening page keeps the window open", (await geometry(env, id))?.mapState === "IsViewable" && !client.exited);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await endClient(client, checks, "closing once the page stopped listening");
  } catch (error) {
    await snap(ctx, "events");
    checks.fail("events", error);
  } finally {
    await stop(client);
  }
}

// Window commands called by the page change the real window, and what the page is told
// agrees with X11; then large results over both transports and through a page channel.
async function commands(ctx, checks) {
  const { service } = ctx;
  const { env } = ctx.desktop;
  service.clear();
  let stepNo = 0;
  const next = () => service.setPlan({ name: "commands", step: ++stepNo });
  service.setPlan({ name: "commands", step: 0 });
  const client = await launch(ctx, "commands");
  const report = (name, ms = 30000) => service.waitReport((r) => r.name === name, ms, `the page's ${name} report`);
  const refused = (command) => ({ outcome: "rejected", error: `Command ${command} not allowed by ACL` });
  const nothing = { outcome: "resolved", value: null };
  // X11's word on the window: the client window's size, and where its frame sits.
  const x11 = async (id) => {
    const g = await geometry(env, id);
    const frame = await frameOf(env, id);
    const f = frame ? await geometry(env, frame) : g;
    return { state: await wmState(env, id), size: { width: g.width, height: g.height }, position: { x: f.x, y: f.y }, mapState: g.mapState };
  };
  const maximised = (state) => state.includes("_NET_WM_STATE_MAXIMIZED_VERT") && state.includes("_NET_WM_STATE_MAXIMIZED_HORZ");
  const agrees = (name, page, real) => {
    checks.equal(`${name}: inner_size agrees with X11`, page.innerSize, { outcome: "resolved", value: real.size });
    checks.equal(`${name}: outer_position agrees with X11`, page.outerPosition, { outcome: "resolved", value: real.position });
  };
  try {
    await report("commands-ready", 60000);
    const id = await mainWindow(ctx, client);
    const area = await workArea(env);

    next();
    checks.equal("maximize is answered", (await report("maximize")).maximize, nothing);
    await waitFor("the window to be maximised", async () => maximised(await wmState(env, id)), 10000);
    const big = await waitFor("the window to fill the work area", async () => {
      const r = await x11(id);
      return r.size.width === area.width && r.size.height === area.height ? r : null;
    }, 10000).catch(() => null);
    checks.ok("maximize fills the work area", big, JSON.stringify(await x11(id)));
    next();
    const atMax = await report("maximized");
    checks.equal("is_maximized after maximize", atMax.isMaximized, { outcome: "resolved", value: true });
    agrees("maximised", atMax, await x11(id));

    next();
    const toggle = await report("toggle");
    checks.equal("unmaximize is refused to the remote origin", toggle.unmaximize, refused("plugin:window|unmaximize"));
    checks.equal("toggle_maximize is answered", toggle.toggle, nothing);
    const restored = await waitFor("the window to be restored", async () => {
      const r = await x11(id);
      return !maximised(r.state) && r.size.width === 1400 && r.size.height === 900 ? r : null;
    }, 10000).catch(() => null);
    checks.ok("toggle_maximize restores the window to 1400 × 900", restored, JSON.stringify(await x11(id)));
    next();
    const atRest = await report("restored");
    checks.equal("is_maximized after toggle_maximize", atRest.isMaximized, { outcome: "resolved", value: false });
    agrees("restored", atRest, await x11(id));

    next();
    checks.equal("the program's toggle_maximize_window is refused to the remote origin",
      (await report("own-command")).ownToggle, refused("toggle_maximize_window"));
    await new Promise((resolve) => setTimeout(resolve, 300));
    checks.ok("the refused command leaves the window as it was", !maximised(await wmState(env, id)));

    next();
    checks.equal("minimize is answered", (await report("minimize")).minimize, nothing);
    const hidden = await waitFor("the window to be minimised", async () => (await wmState(env, id)).includes("_NET_WM_STATE_HIDDEN"), 10000).catch(() => false);
    checks.ok("minimize hides the real window", hidden, JSON.stringify(await wmState(env, id)));
    next();
    const min = await report("minimized");
    checks.equal("is_minimized while minimised, and unminimize answered", [min.isMinimized, min.unminimize],
      [{ outcome: "resolved", value: true }, nothing]);
    const back = await waitFor("the window to come back", async () => {
      const r = await x11(id);
      return !r.state.includes("_NET_WM_STATE_HIDDEN") && r.mapState === "IsViewable";
    }, 10000).catch(() => false);
    checks.ok("unminimize shows the real window again", back, JSON.stringify(await x11(id)));

    // Large results: over the custom protocol as an HTTP body, then through a page-created
    // channel (parked, fetched with the channel-id header), then by callback script.
    next();
    const large = await report("large");
    checks.equal("a menu of tricky identifiers is made", large.menu, "resolved");
    checks.ok("a large array result arrives whole over the custom protocol",
      large.byProtocol.intact && large.byProtocol.length > 10240, JSON.stringify(large.byProtocol));
    checks.equal("bytes of every value, made into an image over the custom protocol, come back as they were",
      large.bytes, { length: 12288, intact: true });
    checks.equal("the page creates a tray icon", large.tray, "resolved");
    const main = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`), 20000, "the tray item");
    const line = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`) && l !== main,
      20000, "the page's tray item");
    const item = line.split(" ")[1];
    const entry = (await menuLayout(env, item)).find((e) => e.label === "Large item");
    const click = () => gdbus(env, ["--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
      String(entry?.id ?? -1), "'clicked'", "<0>", "0"]);
    await click();
    const first = await service.waitReport((r) => r.name === "channel-message" && r.index === 0, 10000, "the channel's first message");
    checks.equal("a channel message above 8191 bytes reaches the page through the channel fetch",
      [first.intact, first.length, first.end], [true, large.bigLength, false]);

    next();
    const largeByMessage = await report("large-by-message");
    const byMessage = largeByMessage.byMessage;
    checks.ok("a large array result arrives whole over the message transport (through the engine's reply)",
      byMessage.intact && byMessage.length > 10240, JSON.stringify(byMessage));
    checks.equal("bytes of every value, made into an image over the message transport, come back as they were",
      largeByMessage.bytes, { length: 12288, intact: true });
    await click();
    const second = await service.waitReport((r) => r.name === "channel-message" && r.index === 1, 10000, "the channel's second message");
    checks.equal("a large channel message still arrives once the custom protocol is blocked", [second.intact, second.length], [true, large.bigLength]);

    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await endClient(client, checks, "closing after the window commands");
  } catch (error) {
    await snap(ctx, "commands");
    checks.fail("commands", error);
  } finally {
    await stop(client);
  }
}

async function deepJson(ctx, checks) {
  const { service } = ctx;
  service.clear();
  service.setPlan({ name: "deep-json" });
  const client = await launch(ctx, "deep-json");
  try {
    const r = await service.waitReport((x) => x.name === "deep-json", 180000, "the page's deep-json report");
    const tooDeep = (text) =>
      typeof text === "string" &&
      text.includes("[json.exception.parse_error.101] parse error at line 1, column ") &&
      text.includes("syntax error while parsing value - nesting deeper than 512 levels");
    const brief = (v) => JSON.stringify(v).slice(0, 300);
    checks.ok("the page's encoder writes JSON nested far beyond the limit", r.deepest > 10000, String(r.deepest));
    checks.equal("JSON at the depth limit is answered (custom protocol)", r.atLimit.outcome, "resolved");
    checks.ok("the deepest JSON the page can send is refused like malformed JSON (custom protocol)",
      r.byProtocol.outcome === "rejected" && tooDeep(r.byProtocol.error), brief(r.byProtocol));
    checks.equal("the client answers the next call (custom protocol)", r.afterProtocol.outcome, "resolved");
    checks.equal("JSON at the depth limit is answered (message transport)", r.atLimitByMessage.outcome, "resolved");
    checks.ok("the deepest JSON the page can send is refused like malformed JSON (message transport)",
      r.byMessage.outcome === "pending" && r.consoleErrors.some(tooDeep), brief({ byMessage: r.byMessage, errors: r.consoleErrors }));
    checks.equal("the client answers the next call (message transport)", r.afterMessage.outcome, "resolved");
    checks.ok("a message text nested a million levels deep is refused", r.raw.length === 1 && tooDeep(r.raw[0]), brief(r.raw));
    checks.equal("the client answers the call after it", r.afterRaw.outcome, "resolved");
    checks.equal("the engine's reply to a text the shell drops is empty", r.rawReply, { outcome: "resolved", value: "" });
    const id = await mainWindow(ctx, client);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await endClient(client, checks, "closing after the deep JSON");
  } catch (error) {
    await snap(ctx, "deep-json");
    checks.fail("deep-json", error);
  } finally {
    await stop(client);
  }
}

// ---------------------------------------------------------------- main

async function runAll(opts) {
  const buildDir = path.resolve(opts["build-dir"]);
  const port = cachedPort(buildDir);
  if (!port) throw new Error("the end-to-end client is not configured; run the build step first");
  // `--binary` runs another build of the client against the same service (for example one
  // made before a fix); it must have been built with the same service host and certificate.
  const binary = opts.binary ? path.resolve(opts.binary) : path.join(buildDir, "src", "hlasivo");
  const work = tempDir(path.join(buildDir, "runs"), "run-");
  log(`e2e run: ${work}`);
  const files = await ensureCertificate(buildDir);
  const tls = { cert: fs.readFileSync(files.cert), key: fs.readFileSync(files.key) };
  const checks = new Checks();
  const ctx = { source: path.resolve(opts.source), binary, work, notificationService: opts.notifications };
  try {
    if (!(await portFree(port))) throw new Error(`port ${port} is taken; run the build step again to choose another`);
    ctx.desktop = await startDesktop(work);
    const watcher = start("watcher", opts.watcher, [], { env: ctx.desktop.env, stdio: ["pipe", "pipe", "inherit"] });
    ctx.watcher = lineReader(watcher.child.stdout);
    await ctx.watcher.next((l) => l === "watcher ready", 10000, "the tray watcher");
    ctx.service = await startService({ port, ...tls, pageDir: path.join(here, "service") });
    ctx.other = await startService({ port: 0, ...tls, pageDir: path.join(here, "service"), name: "other" });
    ctx.service.setOtherOrigin(ctx.other.origin);

    ctx.kit = {
      launch, mainWindow, endClient, snap, stop,
      // The service gone from its port, and back (with other certificate files, if given).
      serviceDown: () => ctx.service.close(),
      serviceUp: async (files = tls) => {
        ctx.service = await startService({ port, ...files, pageDir: path.join(here, "service") });
        ctx.service.setOtherOrigin(ctx.other.origin);
      },
    };
    const scenarios = { windowAndTray, closeWindow, bridge, events, commands, deepJson, ...hardening, ...engineUi };
    const only = opts.only ? opts.only.split(",") : Object.keys(scenarios);
    for (const name of only) await scenarios[name](ctx, checks);
  } catch (error) {
    checks.fail("the test desktop", error);
  } finally {
    await ctx.service?.close();
    await ctx.other?.close();
    await stopAll();
  }
  const failed = checks.failed;
  log(`\n${checks.results.length - failed.length} passed, ${failed.length} failed`);
  if (failed.length) log(`logs: ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
  return failed.length ? 1 : 0;
}

const [command, ...rest] = process.argv.slice(2);
const opts = options(rest);
// Every wait above is bounded; this one bounds the whole run.
const guard = setTimeout(() => {
  log("e2e: the run took too long");
  stopAll().finally(() => process.exit(2));
}, Number(opts["time-limit"] ?? 40 * 60) * 1000);
guard.unref();
try {
  if (command === "build") {
    await build(opts);
    process.exitCode = 0;
  } else if (command === "run") {
    process.exitCode = await runAll(opts);
  } else {
    log("usage: e2e.mjs build|run --source DIR --build-dir DIR [--watcher PATH]");
    process.exitCode = 2;
  }
} catch (error) {
  log(`e2e: ${error.stack ?? error}`);
  await stopAll();
  process.exitCode = 1;
}
