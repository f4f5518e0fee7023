// End-to-end checks of what the shell puts around the engine for the user: the permission
// prompt, in Czech, whose answers the profile keeps across runs, the page for a service page
// that could not be loaded, the page's notifications as the application's, downloads told of
// (and asked about for pages the service does not know), and the voice path from a sound
// server to the page.
import fs from "node:fs";
import path from "node:path";
import { run, start, waitFor, sleep, log, lineReader } from "./lib/harness.mjs";
import { startSoundServer } from "./lib/sound.mjs";
import { windowsOf, windowName, geometry, wmState } from "./lib/desktop.mjs";

const PROMPT_TITLE = "Žádost o oprávnění";
const DOWNLOAD_TITLE = "Stažení souboru";

// The client's window of that title, if it shows one within `ms`.
async function windowTitled(ctx, client, title, ms) {
  return waitFor(`the window "${title}"`, async () => {
    for (const id of await windowsOf(ctx.desktop.env, client.child.pid)) if ((await windowName(ctx.desktop.env, id)) === title) return id;
    return null;
  }, ms, 200).catch(() => null);
}

const promptOf = (ctx, client, ms) => windowTitled(ctx, client, PROMPT_TITLE, ms);

// The user's click into the page, below its own title bar.
const clickPage = (ctx, id) =>
  run("xdotool", ["windowactivate", "--sync", String(id), "mousemove", "--window", String(id), "400", "300", "click", "1"], { env: ctx.desktop.env });

// The user answers a dialog with keys ("Escape", or a button's mnemonic such as "alt+p").
async function answerDialog(ctx, id, keys) {
  await run("xdotool", ["windowactivate", "--sync", String(id)], { env: ctx.desktop.env });
  await sleep(300);
  await run("xdotool", ["key", "--clearmodifiers", keys], { env: ctx.desktop.env });
}

// The permissions file of the engine's profile under the runs' home folder.
function permissionsFile(ctx) {
  const share = path.join(ctx.work, "home", ".local", "share");
  for (const name of fs.existsSync(share) ? fs.readdirSync(share) : []) {
    const file = path.join(share, name, "permissions");
    if (fs.existsSync(path.join(share, name, "cookies.sqlite")) || fs.existsSync(file)) return file;
  }
  return null;
}

// Runs the client once with the "permission" plan; `answer` is what the user does with the
// prompt ("Escape", "alt+p" for Povolit, "alt+z" for Zakázat), or null where none may come.
async function ask(ctx, checks, name, answer) {
  const { service } = ctx;
  service.clear();
  service.setPlan({ name: "permission" });
  const client = await ctx.kit.launch(ctx, name);
  try {
    const id = await ctx.kit.mainWindow(ctx, client);
    await service.waitReport((r) => r.name === "loaded", 30000, "the web app to load");
    await clickPage(ctx, id);
    const prompt = await promptOf(ctx, client, answer ? 20000 : 3000);
    if (prompt) await ctx.kit.snap(ctx, `${name}-prompt`);
    if (prompt && answer) await answerDialog(ctx, prompt, answer);
    const r = await service.waitReport((x) => x.name === "permission", 20000, "the page's permission answer").catch(() => null);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env: ctx.desktop.env });
    await ctx.kit.endClient(client, checks, `${name}: closing`);
    return { prompt, state: r && r.state };
  } catch (error) {
    await ctx.kit.snap(ctx, name);
    throw error;
  } finally {
    await ctx.kit.stop(client);
  }
}

export async function permissionPrompt(ctx, checks) {
  const origin = ctx.service.origin;
  try {
    // No answer kept yet (another scenario of the run may have left one).
    const left = permissionsFile(ctx);
    if (left) fs.rmSync(left, { force: true });
    const first = await ask(ctx, checks, "permission-escape", "Escape");
    checks.ok("the page's request opens the Czech prompt, and Escape refuses it", first.prompt && first.state === "denied", JSON.stringify(first));
    const file = permissionsFile(ctx);
    const kept = () => (file && fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "");
    checks.equal("a refusal by Escape is not kept", kept(), "");

    const second = await ask(ctx, checks, "permission-allow", "alt+p");
    checks.ok("asked again in the next run, Povolit allows it", second.prompt && second.state === "granted", JSON.stringify(second));
    checks.equal("the answer is kept in the engine's profile, for its origin and kind", kept(), `allow\tnotifications\t${origin}\n`);

    const third = await ask(ctx, checks, "permission-kept", null);
    checks.ok("the next run answers from the profile without asking", !third.prompt && third.state === "granted", JSON.stringify(third));

    // Lines that are not the profile's own form are trusted for nothing: the prompt comes back.
    const host = new URL(origin);
    fs.writeFileSync(file, [`allow\tnotifications\t${origin}/`, `allow notifications ${origin}`,
      `allow\tnotifications\t${host.protocol}//${host.host.toUpperCase()}`, `allow\tnotifications\t${origin}\textra`,
      `allow\teverything\t${origin}`].join("\n") + "\n");
    const fourth = await ask(ctx, checks, "permission-malformed", "alt+z");
    checks.ok("malformed answers in the profile are ignored: the prompt asks, and Zakázat refuses", fourth.prompt && fourth.state === "denied", JSON.stringify(fourth));
    checks.equal("the refusal is kept, and only well-formed answers are written back", kept(), `deny\tnotifications\t${origin}\n`);
  } catch (error) {
    checks.fail("permission prompt", error);
  }
}

// The colour of one pixel of a window, as "#rrggbb".
async function pixel(ctx, id, x, y) {
  const r = await run("import", ["-window", String(id), "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"], { env: ctx.desktop.env });
  const m = /#([0-9A-Fa-f]{6})/.exec(r.stdout);
  return m ? `#${m[1].toLowerCase()}` : null;
}

// The shell's failure page shows: its background, where the engine's own page and the
// service's test page are white.
async function showsFailurePage(ctx, id, ms) {
  const { width, height } = await geometry(ctx.desktop.env, id);
  return waitFor("the failure page", async () => (await pixel(ctx, id, Math.floor(width / 2), height - 60)) === "#060b13", ms, 300)
    .then(() => true, () => false);
}

function throwAwayCertificate(dir) {
  const cert = path.join(dir, "untrusted.pem"), key = path.join(dir, "untrusted.key");
  return run("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
    "-addext", "subjectAltName=DNS:localhost", "-keyout", key, "-out", cert]).then(() => ({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }));
}

// The service unreachable at start: the shell's Czech failure page, in the product's look, with
// window controls through the bridge, tries again by itself and gets the service once it is
// back. An untrusted certificate: the same page says so and tries nothing by itself; only the
// user's "Zkusit znovu" loads the service again.
export async function loadFailure(ctx, checks) {
  const { env } = ctx.desktop;
  let client = null;
  try {
    await ctx.kit.serviceDown();
    client = await ctx.kit.launch(ctx, "load-failure");
    const id = await ctx.kit.mainWindow(ctx, client);
    const downAt = Date.now();
    checks.ok("the service unreachable at start: the shell's failure page shows", await showsFailurePage(ctx, id, 15000));
    // Kept with the logs of a run that fails.
    await ctx.kit.snap(ctx, "failure-page");
    // Its minimise control, through the page's bridge.
    const { width } = await geometry(env, id);
    await run("xdotool", ["mousemove", "--window", String(id), String(width - 115), "20", "click", "1"], { env });
    const minimised = await waitFor("the window to be minimised", async () => (await wmState(env, id)).includes("_NET_WM_STATE_HIDDEN"), 5000).then(() => true, () => false);
    checks.ok("the failure page's minimise control minimises the window", minimised);
    await run("wmctrl", ["-i", "-a", `0x${id.toString(16)}`], { env });
    await sleep(1500);
    await ctx.kit.serviceUp();
    ctx.service.setPlan({ name: "idle" });
    const back = await ctx.service.waitReport((r) => r.name === "loaded", 40000, "the page tried again by itself").then(() => Date.now() - downAt, () => null);
    checks.ok("the failure page tries again by itself and gets the service back", back !== null, `after ${back} ms`);
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the failure page");

    // An untrusted certificate.
    await ctx.kit.serviceDown();
    await ctx.kit.serviceUp(await throwAwayCertificate(ctx.work));
    ctx.service.setPlan({ name: "idle" });
    client = await ctx.kit.launch(ctx, "load-failure-tls");
    const tlsId = await ctx.kit.mainWindow(ctx, client);
    checks.ok("an untrusted certificate: the shell's failure page shows", await showsFailurePage(ctx, tlsId, 15000));
    await ctx.kit.snap(ctx, "failure-page-untrusted");
    await ctx.kit.serviceDown();
    await ctx.kit.serviceUp();
    ctx.service.setPlan({ name: "idle" });
    const unasked = await ctx.service.waitReport((r) => r.name === "loaded", 8000, "a load nobody asked for").then(() => true, () => false);
    checks.ok("after an untrusted certificate nothing is tried again unasked", !unasked);
    await run("xdotool", ["windowactivate", "--sync", String(tlsId), "key", "Return"], { env });
    const asked = await ctx.service.waitReport((r) => r.name === "loaded", 10000, "the page loaded at the user's retry").then(() => true, () => false);
    checks.ok("\"Zkusit znovu\" loads the service again", asked);
    await run("wmctrl", ["-i", "-c", `0x${tlsId.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the untrusted certificate");
  } catch (error) {
    await ctx.kit.snap(ctx, "load-failure");
    checks.fail("load failure", error);
  } finally {
    if (client) await ctx.kit.stop(client);
  }
}

// The voice path: a private sound server plays a 440 Hz tone as the microphone; the page asks
// for it, the user allows it in the shell's prompt, and the page's WebAudio hears the tone. A
// loopback call carries it where the engine has WebRTC; where it has not, one line says so and
// nothing is counted as passed.
export async function voice(ctx, checks) {
  const sound = await startSoundServer(path.join(ctx.work, "sound"));
  const withSound = { ...ctx, desktop: { ...ctx.desktop, env: { ...ctx.desktop.env, ...sound.env } } };
  ctx.service.clear();
  ctx.service.setPlan({ name: "voice" });
  const client = await ctx.kit.launch(withSound, "voice");
  try {
    const { env } = ctx.desktop;
    const id = await ctx.kit.mainWindow(ctx, client);
    await ctx.service.waitReport((r) => r.name === "loaded", 30000, "the web app to load");
    await clickPage(ctx, id);
    const prompt = await promptOf(ctx, client, 20000);
    checks.ok("the page's request for the microphone opens the shell's prompt", prompt);
    if (prompt) await answerDialog(ctx, prompt, "alt+p");
    const r = await ctx.service.waitReport((x) => x.name === "voice", 30000, "the page's voice report");
    checks.ok("allowed, the page gets the sound server's tone as a live microphone",
      !r.error && r.microphone === "Sine source at 440 Hz" && r.track && r.track.readyState === "live", JSON.stringify(r));
    const local = r.local || {};
    const oscillator = r.oscillator || {};
    checks.ok("the page's WebAudio renders: its analyser hears a 440 Hz oscillator",
      oscillator.rms > 0.1 && Math.abs(oscillator.peakHz - 440) < 30, JSON.stringify(oscillator));
    checks.ok("the page's WebAudio hears the 440 Hz tone", local.rms > 0.05 && Math.abs(local.peakHz - 440) < 30, JSON.stringify(local));
    if (r.rtc !== "function") {
      log(`  skipped: a loopback call (this engine has no WebRTC: RTCPeerConnection is ${r.rtc})`);
    } else {
      const call = r.call || {};
      checks.ok("a loopback call carries the tone", call.rms > 0.05 && Math.abs(call.peakHz - 440) < 30, JSON.stringify(r));
    }
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the voice path");
  } catch (error) {
    await ctx.kit.snap(ctx, "voice");
    checks.fail("voice", error);
  } finally {
    await ctx.kit.stop(client);
    await sound.stop();
  }
}

// The page's notifications are the application's: shown through the notification service on
// the session bus as the application (its desktop entry and icon), by one that starts after
// the client too; a click on one reveals the minimised window, then reaches the page.
export async function notifications(ctx, checks) {
  if (!ctx.notificationService) {
    log("  skipped: notifications (no stand-in notification service given: --notifications PATH)");
    return;
  }
  const { env } = ctx.desktop;
  const origin = ctx.service.origin;
  const profile = path.dirname(permissionsFile(ctx) ?? path.join(ctx.work, "home", ".local", "share", "app.hlasivo.desktop", "permissions"));
  fs.mkdirSync(profile, { recursive: true });
  fs.writeFileSync(path.join(profile, "permissions"), `allow\tnotifications\t${origin}\n`);
  ctx.service.clear();
  ctx.service.setPlan({ name: "notify" });
  const client = await ctx.kit.launch(ctx, "notifications");
  let daemon = null;
  try {
    const id = await ctx.kit.mainWindow(ctx, client);
    await ctx.service.waitReport((r) => r.name === "loaded", 30000, "the web app to load");
    const click = () => clickPage(ctx, id);
    // No notification service yet: the first one goes nowhere.
    await click();
    const first = await ctx.service.waitReport((r) => r.name === "notified" && r.n === 1, 10000, "the first notification");
    checks.equal("the page may show notifications (the profile's answer)", first.permission, "granted");
    daemon = start("notifications", ctx.notificationService, [], { env, stdio: ["pipe", "pipe", "inherit"] });
    const lines = lineReader(daemon.child.stdout);
    await lines.next((l) => l === "notifications ready", 10000, "the notification service");
    await click();
    const line = await lines.next((l) => l.startsWith("notify "), 10000, "the second notification on the service").catch(() => null);
    const [, nid, json] = line ? /^notify (\d+) (.*)$/.exec(line) : [];
    const shown = json ? JSON.parse(json) : {};
    checks.ok("a notification service started after the client gets the page's next notification", line, line);
    checks.ok("the notification is the application's: its desktop entry, its icon, the page's texts and a default action",
      shown.hints?.["desktop-entry"] === "app.hlasivo.desktop" && shown.summary === "Zpráva 2" &&
        shown.body === "Nová zpráva v kanálu 2" && (shown.actions ?? []).includes("default") &&
        (shown.icon === "app.hlasivo.desktop" || String(shown.hints?.["image-path"]).includes("app.hlasivo.desktop")),
      json);
    await run("xdotool", ["windowminimize", String(id)], { env });
    await waitFor("the window to be minimised", async () => (await wmState(env, id)).includes("_NET_WM_STATE_HIDDEN"), 10000);
    daemon.child.stdin.write(`click ${nid}\n`);
    const clicked = await ctx.service.waitReport((r) => r.name === "notification-clicked", 10000, "the page to hear the click").catch(() => null);
    const revealed = !(await wmState(env, id)).includes("_NET_WM_STATE_HIDDEN");
    checks.ok("a click on the notification reveals the minimised window, and the page hears it",
      revealed && clicked && clicked.n === 2, JSON.stringify({ revealed, clicked }));
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the notifications");
  } catch (error) {
    await ctx.kit.snap(ctx, "notifications");
    checks.fail("notifications", error);
  } finally {
    await ctx.kit.stop(client);
    if (daemon) await ctx.kit.stop(daemon);
  }
}

// Downloads: one the service's page starts is saved unasked under a name that replaces no file,
// and the desktop is told when it starts and when it ends, with "Otevřít složku"; one a page of
// another origin starts asks first, in Czech: refused, nothing is saved; allowed, it is.
export async function downloads(ctx, checks) {
  if (!ctx.notificationService) {
    log("  skipped: downloads (no stand-in notification service given: --notifications PATH)");
    return;
  }
  const { env } = ctx.desktop;
  const folder = path.join(ctx.work, "home", "Downloads");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "report.txt"), "an older file\n");
  const daemon = start("notifications", ctx.notificationService, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = lineReader(daemon.child.stdout);
  let client = null;
  try {
    await lines.next((l) => l === "notifications ready", 10000, "the notification service");
    ctx.service.clear();
    ctx.service.setPlan({ name: "download", file: "report.txt" });
    client = await ctx.kit.launch(ctx, "downloads");
    const id = await ctx.kit.mainWindow(ctx, client);
    const notice = async (title) => {
      const line = await lines.next((l) => l.startsWith("notify ") && l.includes(title), 15000, `the notice "${title}"`).catch(() => null);
      return line ? JSON.parse(/^notify \d+ (.*)$/.exec(line)[1]) : null;
    };
    const started = await notice("Stahuje se report (1).txt");
    const finished = await notice("Staženo: report (1).txt");
    checks.ok("the service's download is saved unasked beside the older file, which it does not replace",
      fs.readFileSync(path.join(folder, "report (1).txt"), "utf8") === "the file report.txt\n" &&
        fs.readFileSync(path.join(folder, "report.txt"), "utf8") === "an older file\n");
    checks.ok("the desktop is told when it starts and when it ends, with \"Otevřít složku\"",
      started && finished && (finished.actions ?? []).includes("Otevřít složku") && finished.body.includes(folder),
      JSON.stringify({ started, finished }));
    await run("wmctrl", ["-i", "-c", `0x${id.toString(16)}`], { env });
    await ctx.kit.endClient(client, checks, "closing after the download");

    // Another origin's page: asked first.
    for (const [answer, file, saved] of [["Escape", "refused.txt", false], ["alt+u", "allowed.txt", true]]) {
      ctx.service.clear();
      ctx.service.setPlan({ name: "foreign-download", file });
      client = await ctx.kit.launch(ctx, `downloads-${file}`);
      await ctx.kit.mainWindow(ctx, client);
      const ask = await windowTitled(ctx, client, DOWNLOAD_TITLE, 20000);
      if (ask) await answerDialog(ctx, ask, answer);
      if (saved) await waitFor("the file", async () => fs.existsSync(path.join(folder, file)), 10000).catch(() => null);
      else await sleep(1500);
      checks.ok(`a download another origin's page starts asks first; ${saved ? "Uložit saves it" : "Escape saves nothing"}`,
        ask && fs.existsSync(path.join(folder, file)) === saved, `question ${ask}, files ${fs.readdirSync(folder)}`);
      const main = await ctx.kit.mainWindow(ctx, client);
      await run("wmctrl", ["-i", "-c", `0x${main.toString(16)}`], { env });
      await ctx.kit.endClient(client, checks, `closing after the download from another origin (${file})`);
      client = null;
    }
  } catch (error) {
    await ctx.kit.snap(ctx, "downloads");
    checks.fail("downloads", error);
  } finally {
    if (client) await ctx.kit.stop(client);
    await ctx.kit.stop(daemon);
  }
}
