// End-to-end checks of the client under hostile or heavy use: the sender of a host message,
// the invoke key under a watching page, ending the program from outside, the page's context
// menu, load over both transports, and the page's process ending.
import fs from "node:fs";
import { run, waitExit, waitFor, sleep, mkdirp, log } from "./lib/harness.mjs";
import { startDesktop, windowsOf, geometry, menuLayout, gdbus, wmState, itemProperty } from "./lib/desktop.mjs";

const refusal = (command) => ({ outcome: "rejected", error: `Command ${command} not allowed by ACL` });

// The invoke key stays out of reach of every platform function a page can replace, on both
// transports, with the watch in place before the page's first script ends.
export async function keys(ctx, checks) {
  const { service } = ctx;
  service.clear();
  service.setPlan({ name: "keys" });
  const client = await ctx.kit.launch(ctx, "keys");
  try {
    const r = await service.waitReport((x) => x.name === "keys", 60000, "the page's keys report");
    const version = { outcome: "resolved", value: "0.1.2" };
    const name = { outcome: "resolved", value: "Hlasivo" };
    checks.equal("calls are answered over the custom protocol under watch", r.byProtocol, [version, name]);
    checks.equal("calls are answered by message under watch", r.byMessage, [version, name]);
    checks.equal("the watch sees what the page hands a watched function", r.control, ["push"]);
    log(`  kept ${r.kept} texts, ${r.candidates} tried as keys`);
    checks.equal("the page never sees the relay's hand-over (a port or an element)", r.hijacked, 0);
    checks.equal("no watched function is handed the invoke key (by name)", r.marked, []);
    checks.equal("no text a watched function saw works as the invoke key", r.working, []);
    const id = await ctx.kit.mainWindow(ctx, client);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await ctx.kit.endClient(client, checks, "closing after the key checks");
  } catch (error) {
    await ctx.kit.snap(ctx, "keys");
    checks.fail("keys", error);
  } finally {
    await ctx.kit.stop(client);
  }
}

// A foreign page that starts a navigation to a trusted address and calls the shell while it
// is in flight is judged as itself: the address its document has, not the one the web view
// is heading to.
export async function messageOrigin(ctx, checks) {
  const { service } = ctx;
  service.clear();
  const cases = [
    // Commands that leave a mark on the window: an answer that goes to the next document
    // after the swap is lost to the foreign page, the mark is not.
    { label: "to the service", to: `${service.origin}/slow/3000/app.html`, command: "plugin:window|minimize", slow: "/slow/3000/app.html", span: 5000 },
    // Back to the page before the foreign one: the slow page of the first case.
    { label: "back to the service", to: "back", command: "plugin:window|minimize", slow: "/slow/3000/app.html", span: 5000 },
    { label: "to the local start page", to: "hlasivo://localhost/index.html", command: "minimize_window", span: 1500 },
  ];
  service.setPlan({ name: "swap", ...cases[0] });
  const client = await ctx.kit.launch(ctx, "message-origin");
  try {
    const id = await ctx.kit.mainWindow(ctx, client);
    for (const [i, c] of cases.entries()) {
      const before = await service.waitReport((r) => r.name === "swap-before" && r.target === c.to, 60000, `the foreign page (${c.label})`);
      checks.equal(`the foreign page is refused by message before it leaves (${c.label})`, before.before, refusal(c.command));
      const leaving = await service.waitReport((r) => r.name === "swap-leaving" && r.target === c.to, 10000, "the navigation");
      // The page that loads next runs the next case.
      service.setPlan(cases[i + 1] ? { name: "swap", ...cases[i + 1] } : { name: "idle" });
      const done = await service.waitReport((r) => r.name === "swap-done" && !r.seen, c.span + 3000, "the end of the calls").catch(() => null);
      if (done) done.seen = true;
      await sleep(c.slow ? 1500 : 500);
      const answers = service.reports.filter((r) => r.name === "swap-answers" && r.target === c.to).flatMap((r) => r.answers);
      const minimised = (await wmState(ctx.desktop.env, id)).includes("_NET_WM_STATE_HIDDEN");
      checks.ok(`no call made during the navigation acts on the window (${c.label})`, !minimised, "the window was minimised");
      if (minimised) await run("wmctrl", ["-i", "-a", `0x${id.toString(16)}`], { env: ctx.desktop.env });
      const wrong = answers.filter((a) => a.outcome !== "rejected" || a.error !== refusal(c.command).error);
      checks.equal(`every call made during the navigation gets the foreign origin's refusal (${c.label})`,
        wrong.slice(0, 5), []);
      // The calls must really have run while the web view was heading to the address.
      let since = leaving.leaveAt;
      if (c.slow) {
        const request = service.requests.find((q) => q.path === c.slow && q.time >= leaving.leaveAt);
        since = request ? request.time : Infinity;
      }
      const during = answers.filter((a) => a.postedAt >= since).length;
      const kinds = {};
      for (const a of answers) kinds[a.outcome + ":" + (a.error ?? JSON.stringify(a.value))] = (kinds[a.outcome + ":" + (a.error ?? JSON.stringify(a.value))] ?? 0) + 1;
      log(`  ${c.label}: ${answers.length} answers, ${during} made after ${since - leaving.leaveAt} ms, ${JSON.stringify(kinds)}`);
      checks.ok(`calls were answered while the navigation was in flight (${c.label})`, during > 0,
        `${answers.length} answers, ${during} after ${since - leaving.leaveAt} ms; done ${JSON.stringify(done)}`);
    }
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await ctx.kit.endClient(client, checks, "closing after the foreign navigations");
  } catch (error) {
    await ctx.kit.snap(ctx, "message origin");
    checks.fail("message origin", error);
  } finally {
    await ctx.kit.stop(client);
  }
}

// The page's menu as a real context menu: a popup window on the X11 display, at the place
// asked for (or at the pointer), whose items reach the page's channel when clicked.
export async function popup(ctx, checks) {
  const { service } = ctx;
  const { env } = ctx.desktop;
  service.clear();
  let stepNo = 0;
  const next = () => service.setPlan({ name: "popup", step: ++stepNo });
  service.setPlan({ name: "popup", step: 0 });
  const client = await ctx.kit.launch(ctx, "popup");
  const report = (name, ms = 30000) => service.waitReport((r) => r.name === name, ms, `the page's ${name} report`);
  // The client's visible popup-menu windows.
  const popups = async () => {
    const out = [];
    for (const id of await windowsOf(env, client.child.pid)) {
      const r = await run("xprop", ["-id", String(id), "_NET_WM_WINDOW_TYPE"], { env });
      if (r.stdout.includes("_NET_WM_WINDOW_TYPE_POPUP_MENU")) out.push(id);
    }
    return out;
  };
  const clickFirstItem = async (id) => {
    const g = await geometry(env, id);
    await run("xdotool", ["mousemove", String(g.x + Math.min(40, g.width / 2)), String(g.y + 14)], { env });
    await sleep(150);
    await run("xdotool", ["click", "1"], { env });
    return g;
  };
  try {
    checks.equal("the page makes a menu", (await report("popup-ready", 60000)).made, "resolved");
    const id = await ctx.kit.mainWindow(ctx, client);
    const inner = await geometry(env, id);

    next();
    checks.equal("popup at a place of the window is answered", (await report("popup-at")).popped, { outcome: "resolved", value: null });
    const shown = await waitFor("the popup menu on the display", async () => (await popups())[0], 10000).catch(() => null);
    checks.ok("the popup menu appears on the X11 display", shown);
    if (shown) {
      const g = await clickFirstItem(shown);
      checks.ok("the popup menu sits at the place asked for", Math.abs(g.x - (inner.x + 120)) <= 2 && Math.abs(g.y - (inner.y + 80)) <= 2,
        `menu at ${g.x},${g.y}, window at ${inner.x},${inner.y}`);
      const chosen = await service.waitReport((r) => r.name === "popup-chosen", 10000, "the chosen item").catch((e) => e);
      checks.equal("a click on the popup's item reaches the page's channel", chosen.id, "popup-first");
      await waitFor("the popup to close", async () => (await popups()).length === 0, 5000).catch(() => null);
    }

    // At the pointer when no place is given.
    const pointer = { x: inner.x + 600, y: inner.y + 400 };
    await run("xdotool", ["mousemove", String(pointer.x), String(pointer.y)], { env });
    service.clear();
    next();
    checks.equal("popup without a place is answered", (await report("popup-pointer")).popped, { outcome: "resolved", value: null });
    const atPointer = await waitFor("the popup menu at the pointer", async () => (await popups())[0], 10000).catch(() => null);
    if (atPointer) {
      const g = await geometry(env, atPointer);
      checks.ok("without a place the popup menu opens at the pointer", Math.abs(g.x - pointer.x) <= 2 && Math.abs(g.y - pointer.y) <= 2,
        `menu at ${g.x},${g.y}, pointer at ${pointer.x},${pointer.y}`);
      await run("xdotool", ["key", "Escape"], { env });
    } else {
      checks.fail("without a place the popup menu opens at the pointer", "no popup window");
    }
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the popup menu");
  } catch (error) {
    await ctx.kit.snap(ctx, "popup");
    checks.fail("popup", error);
  } finally {
    await ctx.kit.stop(client);
  }
}

// Processes below `pid` (the engine's helpers), from /proc.
function descendants(pid) {
  const children = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue;  // gone meanwhile
    }
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const out = [];
  const walk = (p) => {
    for (const c of children.get(p) ?? []) {
      out.push(c);
      walk(c);
    }
  };
  walk(pid);
  return out;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// SIGTERM, SIGINT and SIGHUP end the client as the tray's quit entry does.
export async function signals(ctx, checks) {
  const { service } = ctx;
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
    service.clear();
    service.setPlan({ name: "idle" });
    const client = await ctx.kit.launch(ctx, signal.toLowerCase());
    try {
      await ctx.kit.mainWindow(ctx, client);
      const line = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`), 20000, "the tray item");
      const item = line.split(" ")[1];
      // The engine's processes are up once the page has loaded.
      await service.waitReport((r) => r.name === "loaded", 30000, "the web app to load");
      const helpers = await descendants(client.child.pid);
      process.kill(client.child.pid, signal);
      await ctx.kit.endClient(client, checks, `${signal}`);
      const gone = await ctx.watcher.next((l) => l === `unregistered ${item}`, 5000, "the tray item to leave").catch(() => null);
      checks.ok(`${signal}: the tray item leaves the bus`, gone);
      const left = await waitFor("the engine's processes to end", async () => helpers.filter(alive).length === 0, 10000).catch(() => false);
      checks.ok(`${signal}: the engine's processes end`, helpers.length > 0 && left, `helpers ${helpers}, alive ${helpers.filter(alive)}`);
    } catch (error) {
      checks.fail(signal, error);
    } finally {
      service.clear();
      await ctx.kit.stop(client);
    }
  }
}

// Losing the display ends the client without a crash (on a display of its own).
export async function displayLoss(ctx, checks) {
  const { service } = ctx;
  service.clear();
  service.setPlan({ name: "idle" });
  const desktop = await startDesktop(mkdirp(`${ctx.work}/display-loss`));
  const client = await ctx.kit.launch({ ...ctx, desktop }, "display-loss");
  try {
    await ctx.kit.mainWindow({ ...ctx, desktop }, client);
    await service.waitReport((r) => r.name === "loaded", 30000, "the web app to load");
    const helpers = await descendants(client.child.pid);
    await ctx.kit.stop(desktop.xvfb);
    const status = await waitExit(client, 15000);
    checks.ok("losing the display ends the client", status, "still running");
    checks.equal("losing the display is no crash", status && status.signal, null);
    log(`  the client ended with status ${status && status.code} when the display went`);
    const left = await waitFor("the engine's processes to end", async () => helpers.filter(alive).length === 0, 10000).catch(() => false);
    checks.ok("losing the display ends the engine's processes", left, `alive ${helpers.filter(alive)}`);
  } catch (error) {
    checks.fail("display loss", error);
  } finally {
    service.clear();
    await ctx.kit.stop(client);
    await ctx.kit.stop(desktop.bus);
    await ctx.kit.stop(desktop.openbox);
  }
}

// 10 000 calls at once on each transport; listeners that come and go while the shell emits.
export async function load(ctx, checks) {
  const { service } = ctx;
  const { env } = ctx.desktop;
  service.clear();
  service.setPlan({ name: "load", step: 0 });
  const client = await ctx.kit.launch(ctx, "load");
  const report = (name, ms = 120000) => service.waitReport((r) => r.name === name, ms, `the page's ${name} report`);
  try {
    const line = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`), 30000, "the tray item");
    const item = line.split(" ")[1];
    const inv = await report("load-invokes", 180000);
    for (const [name, burst] of [["the custom protocol", inv.byProtocol], ["the message transport", inv.byMessage]])
      checks.equal(`10 000 concurrent calls over ${name} are each answered with their own answer (${burst.ms} ms)`,
        [burst.answered, burst.right, burst.wrong], [10000, 10000, []]);
    checks.equal("no call is answered twice", inv.strays, [0, 0]);

    await report("load-churn-armed");
    // The tray's mute entry, chosen again and again while the page's listeners come and go.
    const mute = (await menuLayout(env, item)).find((e) => e.label === "🎙️ Ztlumit mikrofon");
    const clicks = 30;
    for (let i = 0; i < clicks; i++)
      await gdbus(env, ["--dest", item, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
        String(mute?.id ?? -1), "'clicked'", "<0>", "0"]);
    service.setPlan({ name: "load", step: 1 });
    const churn = await report("load-churn");
    checks.equal("every emission is answered while listeners come and go", churn.emitted, 400);
    checks.equal("listeners that stayed hear every emission once", churn.heard, [[400, 0], [400, 0]]);
    checks.ok("listeners came and went meanwhile", churn.churned > 20, `churned ${churn.churned}`);
    checks.equal("the page hears every tray emission", churn.trayHeard, clicks);
    checks.equal("the client answers normally afterwards", churn.after, { outcome: "resolved", value: "0.1.2" });
    const id = await ctx.kit.mainWindow(ctx, client);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the load");
  } catch (error) {
    await ctx.kit.snap(ctx, "load");
    checks.fail("load", error);
  } finally {
    await ctx.kit.stop(client);
  }
}

// A page of another origin holds the bridge (every top-level document does) and sends about
// 90 MB of JSON over each transport: both calls are refused, and the client goes on. Meanwhile
// the test asks the client's tray item for a property over D-Bus every 100 ms; the longest
// answer is how long the main loop was held, logged with the client's peak resident size.
export async function foreignLoad(ctx, checks) {
  const { service } = ctx;
  service.clear();
  service.setPlan({ name: "foreign-load", megabytes: Number(process.env.HLASIVO_E2E_FOREIGN_MB || 90) });
  const client = await ctx.kit.launch(ctx, "foreign-load");
  const status = () => {
    try {
      const text = fs.readFileSync(`/proc/${client.child.pid}/status`, "utf8");
      const kb = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(text)?.[1] ?? 0);
      return { rss: kb("VmRSS") >> 10, peak: kb("VmHWM") >> 10 };
    } catch {
      return { rss: 0, peak: 0 };
    }
  };
  try {
    const line = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`), 20000, "the tray item");
    const item = line.split(" ")[1];
    await service.waitReport((r) => r.name === "foreign-load-sending", 120000, "the foreign page's first call");
    const before = status();
    // The longest answer while each call is under way (the second begins with its own report).
    const longest = [0, 0];
    let asked = 0, done = false;
    const report = service.waitReport((r) => r.name === "foreign-load", 300000, "the foreign page's report").finally(() => (done = true));
    while (!done) {
      const phase = service.reports.filter((r) => r.name === "foreign-load-sending").length > 1 ? 1 : 0;
      const started = Date.now();
      await itemProperty(ctx.desktop.env, item, "Title");
      longest[phase] = Math.max(longest[phase], Date.now() - started);
      asked++;
      await sleep(100);
    }
    const r = await report;
    const after = status();
    log(`  foreign load: main loop held at most ${longest[0]} ms (custom protocol) and ${longest[1]} ms (message), ` +
        `${asked} D-Bus calls; the client's resident size ${before.rss} MiB before, peak ${after.peak} MiB, ` +
        `${after.rss} MiB after; the calls took ${r.byProtocol.ms} and ${r.byMessage.ms} ms`);
    const refused = { outcome: "rejected", error: "Command plugin:event|emit not allowed by ACL" };
    checks.equal("a foreign page's large call is refused over the custom protocol", r.byProtocol.answer, refused);
    checks.equal("a foreign page's large call is refused by message", r.byMessage.answer, refused);
    checks.ok("the tray item still answers", (await itemProperty(ctx.desktop.env, item, "Title")) !== null);
    const id = await ctx.kit.mainWindow(ctx, client);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await ctx.kit.endClient(client, checks, "closing after the foreign load");
  } catch (error) {
    await ctx.kit.snap(ctx, "foreign-load");
    checks.fail("foreign-load", error);
  } finally {
    await ctx.kit.stop(client);
  }
}

// The page's process killed: the service's page is loaded again within a couple of seconds and
// the tray keeps working; killed again and again within a minute, the client stops reloading at
// once after the third time and shows its failure page, which tries again later (a crash loop
// ends).
export async function webProcessCrash(ctx, checks) {
  const { service } = ctx;
  const { env } = ctx.desktop;
  service.clear();
  service.setPlan({ name: "idle" });
  const client = await ctx.kit.launch(ctx, "web-process-crash");
  const pageProcess = () =>
    descendants(client.child.pid).find((pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
      } catch {
        return false;
      }
    });
  try {
    const id = await ctx.kit.mainWindow(ctx, client);
    const line = await ctx.watcher.next((l) => l.startsWith(`registered org.kde.StatusNotifierItem-${client.child.pid}-`), 20000, "the tray item");
    const item = line.split(" ")[1];
    await service.waitReport((r) => r.name === "loaded", 30000, "the web app to load");
    for (let kill = 1; kill <= 4; kill++) {
      const victim = pageProcess();
      service.clear();
      service.setPlan({ name: "idle" });
      const killedAt = Date.now();
      if (victim) process.kill(victim, "SIGKILL");
      const reloaded = await service.waitReport((r) => r.name === "loaded", 10000, "the page loaded again").then(() => Date.now() - killedAt, () => null);
      if (kill <= 3) {
        checks.ok(`the page's process killed (${kill}): the service's page is loaded again within a few seconds`,
          victim && reloaded !== null && reloaded < 5000, `process ${victim}, loaded again after ${reloaded} ms`);
      } else {
        // The failure page instead, which tries again by itself later (after two seconds first).
        checks.ok("killed a fourth time within the minute: no reload at once, the failure page tries again later (a crash loop ends)",
          victim && reloaded !== null && reloaded >= 2000, `loaded again after ${reloaded} ms`);
      }
    }
    const menu = await menuLayout(env, item).catch((error) => String(error));
    checks.ok("the tray still answers after the page's process ended", Array.isArray(menu) && menu.length === 6, JSON.stringify(menu));
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the page's process ended");
  } catch (error) {
    await ctx.kit.snap(ctx, "web-process-crash");
    checks.fail("web process crash", error);
  } finally {
    service.clear();
    await ctx.kit.stop(client);
  }
}
