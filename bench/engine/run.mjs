// The engine comparison (see run.sh). It builds, in build/bench-engine (Release, tests off),
// a client whose service host is localhost on a port chosen free once, trusting a throw-away
// certificate, the bare engine program beside it, where Qt 6 WebEngine is installed the
// Chromium-based peer and, where run.sh could install its library (--webview-lib), the
// webview/webview peer; then it starts a private desktop (Xvfb, openbox, a session bus), the
// benchmark service with cross-origin isolation (so that performance.now() has 20 µs steps), and
// runs the programs in turn: full rounds of every case, more launches for start-up and memory,
// sessions with every program open that take turns on the sub-millisecond cases, and a soak of
// each program (its memory before and after many calls). The disturbed rounds repeat a full
// round while one busy process per core loads the machine.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { start, stop, stopAll, run, log, mkdirp, tempDir, sleep } from "../../tests/e2e/lib/harness.mjs";
import { startDesktop } from "../../tests/e2e/lib/desktop.mjs";
import { startService } from "../../tests/e2e/lib/service.mjs";
import { options, servicePort, ensureCertificate } from "../../tests/e2e/lib/client_build.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

async function build(source, buildDir, webviewLib) {
  const port = await servicePort(buildDir);
  const { cert, key } = await ensureCertificate(buildDir);
  const configure = ["-S", source, "-B", buildDir, "-DCMAKE_BUILD_TYPE=Release", "-DHLASIVO_BUILD_TESTS=OFF",
    "-DHLASIVO_BENCH_ENGINE=ON", `-DHLASIVO_SERVICE_HOST=localhost:${port}`, `-DHLASIVO_DEV_TLS_CERT=${cert}`];
  log(`bench: building in ${buildDir} (service host localhost:${port})`);
  const cmake = async (step) => {
    const r = await run("nice", ["cmake", ...step], { timeout: 60 * 60 * 1000 });
    if (r.code !== 0) {
      process.stderr.write(r.stdout + r.stderr);
      throw new Error(`cmake ${step[0]} failed`);
    }
  };
  await cmake(configure);
  // The Qt WebEngine peer is configured where Qt 6 WebEngine was found.
  const withQt = /^HLASIVO_BENCH_QT_PEER:INTERNAL=(1|ON|TRUE)$/im.test(fs.readFileSync(path.join(buildDir, "CMakeCache.txt"), "utf8"));
  if (!withQt) log("bench: Qt 6 WebEngine not found: the Qt peer is left out");
  // The webview/webview peer is built where its library was installed.
  const withWebview = Boolean(webviewLib);
  await cmake(["--build", buildDir, "--target", "hlasivo", "hlasivo_bench_bare", ...(withQt ? ["hlasivo_bench_qt"] : []),
    ...(withWebview ? ["hlasivo_bench_webview"] : []), "-j", String(os.cpus().length)]);
  const engine = path.join(buildDir, "bench", "engine");
  const built = { port, cert, key, client: path.join(buildDir, "src", "hlasivo"), bare: path.join(engine, "hlasivo_bench_bare"),
    qt: withQt ? path.join(engine, "hlasivo_bench_qt") : null, webview: null, webviewLib, webviewVersion: null };
  if (withWebview) {
    // The library loads (with GTK 4 and WebKitGTK 6.0 beneath it) and names its version.
    const program = path.join(engine, "hlasivo_bench_webview");
    const probe = await run(program, ["--lib", webviewLib, "--version"]);
    if (probe.code === 0 && probe.stdout.trim()) Object.assign(built, { webview: program, webviewVersion: probe.stdout.trim() });
    else log(`bench: the webview/webview library did not load (${(probe.stderr || probe.stdout).trim()}): the webview peer is left out`);
  }
  return built;
}

// ---------------------------------------------------------------- measuring

function children(pid) {
  const out = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {}
  }
  return out;
}

// The proportional set size of a process and everything beneath it, in KiB.
const treePss = (pid) => treePssByProcess(pid).reduce((sum, p) => sum + p.pss, 0);

// The same, process by process: each one's name (with its Chromium process type, if any) and PSS.
function treePssByProcess(pid) {
  const out = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8"));
      // Chromium's processes rewrite their command line as one text.
      const line = fs.readFileSync(`/proc/${p}/cmdline`, "utf8");
      const type = /(?:^|[\0 ])--type=([\w-]+)/.exec(line)?.[1];
      const name = path.basename(line.split(/[\0 ]/)[0]) + (type ? ` ${type}` : "");
      if (m) out.push({ pid: p, name, pss: Number(m[1]) });
    } catch {}
    queue.push(...children(p));
  }
  return out;
}

function load() {
  const [one, five] = os.loadavg();
  return { one: Number(one.toFixed(2)), five: Number(five.toFixed(2)) };
}

const percentile = (values, p) => {
  if (!values.length) return null;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

// ---------------------------------------------------------------- one program, one round

function programEnv(ctx, which) {
  const home = mkdirp(path.join(ctx.work, `home-${which}`));
  const env = { ...ctx.desktop.env, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_CONFIG_HOME: path.join(home, ".config"), LANG: "C.UTF-8", WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  delete env.XDG_RUNTIME_DIR;
  if (which === "qt") {
    // Chromium will not start its sandbox as root (nor without user namespaces), and the two
    // WebKitGTK programs run without one: the peer runs without its own.
    env.QTWEBENGINE_DISABLE_SANDBOX = "1";
    // No flags of our own beyond the sandbox's: the engine's defaults, as a shell would ship them.
    delete env.QTWEBENGINE_CHROMIUM_FLAGS;
  }
  // WebKitGTK 6.0 starts its web and network processes in a sandbox (bubblewrap, with a D-Bus
  // proxy) that the 4.1 API of the client and the bare program leaves off: the webview/webview
  // peer's engine runs without it, as theirs does.
  if (which === "webview") env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = "1";
  return env;
}

function launch(ctx, which) {
  const args = which === "client" ? [] : [...(which === "webview" ? ["--lib", ctx.built.webviewLib] : []),
    "--url", `${ctx.service.origin}/app`, "--cert", ctx.built.cert, "--host", "localhost", "--logo", path.join(ctx.source, "web", "logo.png")];
  return start(which, ctx.built[which], args, { env: programEnv(ctx, which), logFile: path.join(ctx.work, `${which}.log`) });
}

// The programs in turn: the i-th round starts with the i-th program.
const rotated = (list, i) => list.map((_, k) => list[(k + i) % list.length]);

// The smallest of a few samples of a process tree's memory, a second apart: the engines free
// memory in the background.
// The samples of the memory after a step of the soak, a second apart.
const SOAK_SETTLE_SAMPLES = 30;

async function settledPss(pid, samples = 3) {
  let least = null;
  for (let i = 0; i < samples; i++) {
    if (i) await sleep(1000);
    const processes = treePssByProcess(pid);
    const total = processes.reduce((sum, p) => sum + p.pss, 0);
    if (!least || total < least.total) least = { total, processes };
  }
  return least;
}

// A sample's PSS summed by process name.
const byName = (processes) => processes.reduce((m, p) => ((m[p.name] = (m[p.name] ?? 0) + p.pss), m), {});

const readyOf = (ctx, which, doc, what) =>
  ctx.service.waitReport((r) => r.name === "ready" && r.program === which && r.doc === doc, 60000, `${which}: ${what}`);

// A program just launched: its start-up to its page's DOMContentLoaded, and its memory once it
// has settled.
async function settled(ctx, which, proc, spawnedAt) {
  const ready = await readyOf(ctx, which, "scheme", "the page");
  await sleep(1500);
  return { startup: ready.dcl - spawnedAt, isolated: ready.isolated, pss: treePss(proc.child.pid) };
}

async function runProgram(ctx, which, only) {
  ctx.service.clear();
  ctx.service.setPlan({ go: null, only });
  const spawnedAt = Date.now();
  const proc = launch(ctx, which);
  const result = { samples: {}, errors: [] };
  // Each case is logged as it ends (the last ones when the program is done).
  let logged = 0;
  const logCases = () => {
    const cases = ctx.service.reports.filter((r) => r.name === "case");
    for (; logged < cases.length; logged++) log(`bench:   ${cases[logged].case}: p50 ${cases[logged].p50.toFixed(2)} ms`);
  };
  const progress = setInterval(logCases, 500);
  try {
    Object.assign(result, await settled(ctx, which, proc, spawnedAt));
    for (const doc of ["scheme", "msg"]) {
      if (doc === "msg") await readyOf(ctx, which, "msg", "the message page");
      ctx.service.setPlan({ go: doc, only });
      const r = await ctx.service.waitReport((x) => x.name === "results" && x.doc === doc, 20 * 60000, `${which}: ${doc} results`);
      Object.assign(result.samples, r.samples);
      result.errors.push(...r.errors);
      if (r.errors.length) break;
    }
  } catch (error) {
    result.errors.push(String(error.message ?? error));
  } finally {
    clearInterval(progress);
    logCases();
    await stop(proc);
  }
  return result;
}

// One program started alone for its start-up and memory, and stopped.
async function startUp(ctx, which) {
  ctx.service.clear();
  ctx.service.setPlan({ go: null });
  const spawnedAt = Date.now();
  const proc = launch(ctx, which);
  try {
    return { ...(await settled(ctx, which, proc, spawnedAt)), errors: [] };
  } catch (error) {
    return { errors: [String(error.message ?? error)] };
  } finally {
    await stop(proc);
  }
}

// The sub-millisecond cases with every program open (started one after the other), taking
// turns: a short burst of one case in one program while the others wait for their turn without
// a request of their own, then the same in the next, the order turned at every pass. A drift of
// the machine's speed over seconds reaches the programs alike, and each pass gives its own ratios.
const PAIRED = {
  scheme: {
    client: ["small call, custom scheme", "small call without the bridge's page script, custom scheme"],
    bare: ["small call, custom scheme", "engine: small call with the bridge's headers, custom scheme",
      "engine: small call by the bridge's protocol, custom scheme"],
    qt: ["small call, custom scheme"],
    webview: ["small call, custom scheme"],
  },
  msg: {
    client: ["small call, message transport"],
    bare: ["small call, message transport", "engine: isolated-world relay, answered through the reply channel"],
    qt: ["small call, message transport"],
    webview: ["small call, message transport"],
  },
};

async function runPaired(ctx, passes, burst) {
  ctx.service.clear();
  ctx.service.setPlan({ go: null });
  const procs = [];
  const result = { errors: [] };
  for (const which of ctx.programs) result[which] = { samples: {}, passes: {} };
  try {
    for (const which of ctx.programs) {
      procs.push(launch(ctx, which));
      await readyOf(ctx, which, "scheme", "the page");
    }
    await sleep(1500);
    for (const doc of ["scheme", "msg"]) {
      if (doc === "msg") {
        ctx.service.setPlan({ navigate: { doc: "scheme", to: "/msg.html" } });
        for (const which of ctx.programs) await readyOf(ctx, which, "msg", "the message page");
        await sleep(500);
      }
      // The i-th cases of the programs make a group, whose turns run back to back.
      const groups = [];
      for (let i = 0; i < Math.max(...ctx.programs.map((w) => PAIRED[doc][w].length)); i++)
        groups.push(ctx.programs.filter((w) => PAIRED[doc][w][i]).map((w) => [w, PAIRED[doc][w][i]]));
      // Pass 0 warms the cases up (the page makes their payloads at its first) and is not kept.
      for (let pass = 0; pass <= passes; pass++) {
        for (const group of groups) {
          // The order turns at every pass: each program takes its turn first as often as the others.
          for (const [which, name] of rotated(group, pass)) {
            ctx.service.setPlan({ for: which, burst: { doc, case: name, pass, runs: pass ? burst : 30, warm: 3 } });
            const r = await ctx.service.waitReport((x) => x.name === "burst" && x.program === which && x.pass === pass && x.case === name,
              60000, `${which}: ${name}, pass ${pass}`);
            if (r.error) throw new Error(`${which}: ${r.error}`);
            if (!pass) continue;
            (result[which].samples[name] ??= []).push(...r.samples);
            (result[which].passes[name] ??= []).push(percentile(r.samples, 50));
          }
        }
      }
      log(`bench:   ${doc}: ${passes} passes`);
    }
  } catch (error) {
    result.errors.push(String(error.message ?? error));
  } finally {
    for (const p of procs) await stop(p);
  }
  return result;
}

// ---------------------------------------------------------------- the soak

// One program launched, its memory read after load, after a short warm-up of the soak's calls,
// and after the soak itself (each after a settle, the least of a few samples), then stopped.
const SOAK_WARM = { small: 1000, events: 10, results: 5 };
const SOAK = { small: 100000, events: 1000, results: 100 };

async function soak(ctx, which) {
  ctx.service.clear();
  ctx.service.setPlan({ go: null });
  const proc = launch(ctx, which);
  const result = { program: which, errors: [] };
  let logged = 0;
  const progress = setInterval(() => {
    const parts = ctx.service.reports.filter((r) => r.name === "soak-part" && r.step === "run");
    for (; logged < parts.length; logged++)
      log(`bench:   ${which}: ${parts[logged].count} ${parts[logged].kind} in ${(parts[logged].ms / 1000).toFixed(1)} s`);
  }, 500);
  try {
    await readyOf(ctx, which, "scheme", "the page");
    await sleep(1500);
    const loaded = await settledPss(proc.child.pid);
    result.pssLoaded = loaded.total;
    result.processes = { loaded: loaded.processes };
    for (const [step, counts] of [["warm", SOAK_WARM], ["run", SOAK]]) {
      ctx.service.setPlan({ soak: { doc: "scheme", step, ...counts } });
      // The memory every two seconds of the soak: its peak, and a series in which what stays
      // (a floor that climbs) shows apart from what a collection frees.
      const startedAt = Date.now(), series = [];
      const sampler = step === "run" && setInterval(() => series.push([Date.now() - startedAt, treePss(proc.child.pid)]), 2000);
      const r = await ctx.service.waitReport((x) => x.name === "soak" && x.step === step, 60 * 60000, `${which}: the soak's ${step} step`)
        .finally(() => clearInterval(sampler));
      if (r.error) throw new Error(r.error);
      if (step === "run") Object.assign(result, { series, pssPeak: Math.max(0, ...series.map(([, kib]) => kib)) || null });
      await sleep(3000);
      // Half a minute: an engine that collects under its memory-pressure settings has polled
      // and collected by then.
      const sample = await settledPss(proc.child.pid, SOAK_SETTLE_SAMPLES);
      result[step === "warm" ? "pssWarm" : "pssSoaked"] = sample.total;
      result.processes[step === "warm" ? "warm" : "soaked"] = sample.processes;
      if (step === "run") Object.assign(result, { ms: r.ms, parts: r.parts });
    }
    result.growth = (result.pssSoaked - result.pssWarm) / result.pssWarm;
    // Where it grew: each process name's PSS after the soak less after the warm-up.
    const warm = byName(result.processes.warm), soaked = byName(result.processes.soaked);
    result.growthByProcess = Object.fromEntries([...new Set([...Object.keys(warm), ...Object.keys(soaked)])]
      .map((name) => [name, (soaked[name] ?? 0) - (warm[name] ?? 0)]));
  } catch (error) {
    result.errors.push(String(error.message ?? error));
  } finally {
    clearInterval(progress);
    await stop(proc);
  }
  return result;
}

// ---------------------------------------------------------------- the table

const CASES = [
  ["small call, custom scheme", "small call, custom scheme"],
  ["small call, message transport", "small call, message transport"],
  ["1 MiB event round trip", "1 MiB event round trip"],
  ["emission to 100 listeners", "emission to 100 listeners"],
  ["10 MiB JSON argument and result", "10 MiB JSON argument and result"],
  ["10 MiB binary argument", "10 MiB binary argument"],
  ["10 MiB binary result, custom scheme", "10 MiB binary result, custom scheme"],
  // The bare engine has no message transport for bytes: its custom scheme is the reference.
  ["10 MiB binary result, message transport", "10 MiB binary result, custom scheme"],
  ["logo from the local origin", "logo from the local origin"],
  // The small calls again, each against the engine's floor for a call made the bridge's way: on
  // the custom scheme with the bridge's request shape, and the same answered by the bridge's
  // protocol (the request's headers read by the program, the answer's kind and type by the
  // page); by message through an isolated world (the way that lets the shell know which
  // document posted).
  ["small call, custom scheme", "engine: small call with the bridge's headers, custom scheme",
    "small call, custom scheme, against the bridge's request shape"],
  ["small call, custom scheme", "engine: small call by the bridge's protocol, custom scheme",
    "small call, custom scheme, against the bridge's protocol answered trivially"],
  ["small call, message transport", "engine: isolated-world relay, answered through the reply channel",
    "small call, message transport, against the isolated-world relay"],
  // The large byte result on the message transport against the engine's own cost of the
  // client's way of carrying bytes by script.
  ["10 MiB binary result, message transport", "engine: 10 MiB of bytes answered by a script as the client writes them",
    "10 MiB binary result, message transport, against an answer by script of the same bytes"],
  // The client's engine and shell without the bridge's page script, against the same request
  // in the bare engine: what the page script's own work adds is the rest of the small call.
  ["small call without the bridge's page script, custom scheme", "engine: small call with the bridge's headers, custom scheme"],
  // Floors in the bare engine alone (the client has no such rows): a call with the bridge's
  // headers on the custom scheme; the message transport's ways.
  ["engine: small call with the bridge's headers, custom scheme", "engine: small call with the bridge's headers, custom scheme"],
  ["engine: small call by the bridge's protocol, custom scheme", "engine: small call by the bridge's protocol, custom scheme"],
  ["engine: upload of 10 MiB of bytes as their JSON text", "engine: upload of 10 MiB of bytes as their JSON text"],
  ["engine: 10 MiB of bytes from base64 text into an array of numbers", "engine: 10 MiB of bytes from base64 text into an array of numbers"],
  ["engine: 10 MiB of bytes answered by a script as the client writes them", "engine: 10 MiB of bytes answered by a script as the client writes them"],
  ["engine: message answered by an evaluated script", "engine: message answered by an evaluated script"],
  ["engine: isolated-world relay, answered by an evaluated script", "engine: isolated-world relay, answered by an evaluated script"],
  ["engine: isolated-world relay, answered by a script of its own each time", "engine: isolated-world relay, answered by a script of its own each time"],
  ["engine: isolated-world relay, answered through the reply channel", "engine: isolated-world relay, answered through the reply channel"],
  // The webview/webview peer's other way for a binary argument (its row "10 MiB binary
  // argument" is the faster way, base64 text).
  ["webview: 10 MiB binary argument as an array of numbers", "webview: 10 MiB binary argument as an array of numbers"],
];

// The programs measured against the client, each in a column of its own. The bare program has
// every row's reference; the Qt and webview/webview peers only those of the rows without a
// label of their own (the same cases, not the floors of the client's ways nor the rows against
// them).
const PEERS = ["bare", "qt", "webview"];
const referenceOf = (peer, [, reference, label]) => (peer === "bare" || !label ? reference : null);
// The keys of a peer's two ratios in a row (the bare program's keep their first names).
const ratioKeys = (peer) => (peer === "bare" ? ["ratio", "roundRatio"] : [`${peer}Ratio`, `${peer}RoundRatio`]);
const stats = (values) => ({ p50: percentile(values, 50), p99: percentile(values, 99), n: values.length });

// A peer's ratios in a row: of the pooled p50s, and the median of the `pairs` of medians (the
// client's and the peer's of each round or pass).
function setRatios(row, peer, pairs) {
  const [pooled, median] = ratioKeys(peer);
  row[pooled] = row.client.p50 && row[peer].p50 ? row.client.p50 / row[peer].p50 : null;
  row[median] = percentile(pairs.filter(([c, p]) => c && p).map(([c, p]) => c / p), 50);
}

function table(rounds, programs) {
  const peers = PEERS.filter((p) => programs.includes(p));
  const pool = (which, name) => rounds.flatMap((r) => r[which]?.samples[name] ?? []);
  const median = (r, which, name) => percentile(r[which]?.samples[name] ?? [], 50);
  const rows = CASES.map((entry) => {
    const [name, , label] = entry;
    const row = { case: label ?? name, unit: "ms", client: stats(pool("client", name)) };
    for (const peer of peers) {
      const reference = referenceOf(peer, entry);
      row[peer] = { ...stats(reference ? pool(peer, reference) : []), reference };
      // Each round's own ratio (the programs ran one after the other), then their median: a
      // drift of the machine's speed between rounds moves it less than the pooled ratio.
      setRatios(row, peer, reference ? rounds.map((r) => [median(r, "client", name), median(r, peer, reference)]) : []);
    }
    return row;
  });
  for (const [name, key, unit] of [["start-up to DOMContentLoaded", "startup", "ms"], ["memory of the process tree (PSS)", "pss", "MiB"]]) {
    const scale = key === "pss" ? 1 / 1024 : 1;
    const values = (which) => rounds.map((r) => r[which]?.[key]).filter((v) => typeof v === "number").map((v) => v * scale);
    const row = { case: name, unit, client: stats(values("client")) };
    for (const peer of peers) {
      row[peer] = stats(values(peer));
      setRatios(row, peer, rounds.map((r) => [r.client[key], r[peer]?.[key]]));
    }
    rows.push(row);
  }
  return rows;
}

// The rows of the sessions with every program open: the cases they ran, pooled, and the median
// of the passes' own ratios (each pass's bursts ran back to back).
function pairedTable(sessions, programs) {
  const peers = PEERS.filter((p) => programs.includes(p));
  const ran = (which, name) => sessions.some((x) => x[which]?.samples[name]);
  return CASES.filter(([name, reference]) => ran("client", name) && ran("bare", reference)).map((entry) => {
    const [name, , label] = entry;
    const row = { case: label ?? name, unit: "ms", client: stats(sessions.flatMap((x) => x.client.samples[name] ?? [])) };
    for (const peer of peers) {
      const reference = referenceOf(peer, entry);
      row[peer] = { ...stats(reference ? sessions.flatMap((x) => x[peer]?.samples[reference] ?? []) : []), reference };
      setRatios(row, peer, reference ? sessions.flatMap((x) => (x.client.passes[name] ?? []).map((v, i) => [v, x[peer]?.passes[reference]?.[i]])) : []);
    }
    return row;
  });
}

function format(value, unit) {
  if (value == null) return "—";
  if (unit === "MiB") return `${value.toFixed(0)} MiB`;
  if (value < 1) return `${(value * 1000).toFixed(0)} µs`;
  if (value < 1000) return `${value.toFixed(value < 10 ? 2 : 1)} ms`;
  return `${(value / 1000).toFixed(2)} s`;
}

function print(title, rows, programs, of = "rounds") {
  const peers = PEERS.filter((p) => programs.includes(p));
  log(`\n${title}`);
  const heads = peers.map((p) => `${p} p50 | ${p} p99 | client / ${p} | median of the ${of}' ratios${p === "bare" ? "" : `, client / ${p}`}`);
  log(`| case | client p50 | client p99 | ${heads.join(" | ")} |`);
  log(`|---|---|---|${peers.map(() => "---|---|---|---|").join("")}`);
  const ratio = (v) => (v == null ? "—" : v.toFixed(2));
  for (const r of rows.filter((x) => x.client.n || peers.some((p) => x[p].n))) {
    const cells = peers.map((p) => {
      const [pooled, median] = ratioKeys(p);
      return `${format(r[p].p50, r.unit)} | ${format(r[p].p99, r.unit)} | ${ratio(r[pooled])} | ${ratio(r[median])}`;
    });
    log(`| ${r.case} | ${format(r.client.p50, r.unit)} | ${format(r.client.p99, r.unit)} | ${cells.join(" | ")} |`);
  }
}

function printSoak(title, soaks) {
  log(`\n${title}`);
  log("| program | PSS after load | PSS after a warm-up | peak during the soak | PSS after the soak | growth over the soak | soak duration | growth by process (MiB) |");
  log("|---|---|---|---|---|---|---|---|");
  const mib = (kib) => (kib ? `${(kib / 1024).toFixed(1)} MiB` : "—");
  for (const s of soaks)
    log(`| ${s.program} | ${mib(s.pssLoaded)} | ${mib(s.pssWarm)} | ${mib(s.pssPeak)} | ${mib(s.pssSoaked)} | ` +
      `${s.growth == null ? "—" : `${s.growth >= 0 ? "+" : ""}${(s.growth * 100).toFixed(1)} %`} | ${format(s.ms, "ms")} | ` +
      `${Object.entries(s.growthByProcess ?? {}).sort((a, b) => b[1] - a[1])
        .map(([name, kib]) => `${name} ${kib >= 0 ? "+" : ""}${(kib / 1024).toFixed(1)}`).join(", ") || "—"} |`);
}

// ---------------------------------------------------------------- main

// The programs one after the other, each through every case alone, the first taking turns.
async function fullRound(ctx, i, only, isDisturbed) {
  const round = { loadBefore: load(), disturbed: isDisturbed };
  for (const which of rotated(ctx.programs, i)) {
    log(`bench: round ${i + 1}${isDisturbed ? " (disturbed)" : ""}: ${which}`);
    round[which] = await runProgram(ctx, which, only);
    if (round[which].errors.length) log(`bench: ${which} reported: ${round[which].errors.join("; ")}`);
  }
  round.loadAfter = load();
  return round;
}

async function main() {
  const opts = options(process.argv.slice(2),
    { rounds: "3", startups: "12", paired: "3", passes: "60", burst: "40", disturbed: "1", soak: "1", qt: "1", webview: "1" });
  const source = path.resolve(opts.source);
  const buildDir = path.join(source, "build", "bench-engine");
  // The webview/webview library, as run.sh installed it (left out with --webview 0).
  const webviewLib = opts.webview !== "0" && opts["webview-lib"] ? path.resolve(opts["webview-lib"]) : null;
  if (!webviewLib)
    log(`bench: ${opts.webview === "0" ? "--webview 0" : "no webview/webview library given (--webview-lib)"}: the webview peer is left out`);
  const built = await build(source, buildDir, webviewLib);
  // Another client binary of the same build folder (for instance one kept from before a change).
  if (opts.client) built.client = path.resolve(opts.client);
  const work = tempDir(path.join(buildDir, "runs"), "run-");
  const programs = ["client", "bare", ...(built.qt && opts.qt !== "0" ? ["qt"] : []), ...(built.webview ? ["webview"] : [])];
  const ctx = { source, built, work, programs };
  const hogs = [];
  try {
    ctx.desktop = await startDesktop(work);
    // The first GTK program on a display probes its GL visuals (about 100 ms, more under load) and
    // leaves them on the root window for every later one: a run of the bare program without a page
    // does that here, so that no measured program pays it.
    await run(built.bare, [], { env: ctx.desktop.env, timeout: 60000 });
    const isolation = { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" };
    ctx.service = await startService({
      port: built.port, cert: fs.readFileSync(built.cert), key: fs.readFileSync(built.key), pageDir: path.join(here, "page"), name: "bench",
      // msg.html may not reach the custom schemes: the client's bridge then uses its message transport.
      headers: (pathname) => (pathname === "/msg.html" ? { ...isolation, "Content-Security-Policy": "connect-src 'self'" } : isolation),
    });
    // A launch of each peer that is not measured reads its libraries into the page cache: the Qt
    // peer's engine (far larger than the WebKitGTK programs' libraries, which the run above has
    // read), the webview/webview peer's GTK 4 and WebKitGTK 6.0 (which no other program reads).
    for (const peer of ["qt", "webview"].filter((p) => programs.includes(p))) {
      const warm = await startUp(ctx, peer);
      if (warm.errors.length) log(`bench: ${peer} reported: ${warm.errors.join("; ")}`);
    }
    const rounds = [], disturbed = [], paired = [], soaks = [];
    for (let i = 0; i < Number(opts.rounds); i++) rounds.push(await fullRound(ctx, i, opts.only, false));
    if (!opts.only) {
      // Start-up and memory of more launches, each program alone, taking turns: these rows have a
      // sample a launch, and a launch's time moves with the machine by more than their gaps.
      for (let i = 0; i < Number(opts.startups); i++) {
        const round = { loadBefore: load(), startupOnly: true };
        for (const which of rotated(programs, i)) round[which] = { samples: {}, ...(await startUp(ctx, which)) };
        log(`bench: start-up ${i + 1}: ${programs.map((w) => `${w} ${round[w].startup} ms`).join(", ")}`);
        round.loadAfter = load();
        rounds.push(round);
      }
      for (let i = 0; i < Number(opts.paired); i++) {
        log(`bench: all programs open, taking turns: session ${i + 1}`);
        const session = { loadBefore: load(), ...(await runPaired(ctx, Number(opts.passes), Number(opts.burst))) };
        session.loadAfter = load();
        if (session.errors.length) log(`bench: reported: ${session.errors.join("; ")}`);
        paired.push(session);
      }
      // The soak: each program alone, taking turns.
      for (let i = 0; i < Number(opts.soak); i++)
        for (const which of rotated(programs, i)) {
          log(`bench: soak ${i + 1}: ${which}`);
          const s = { run: i + 1, loadBefore: load(), ...(await soak(ctx, which)) };
          s.loadAfter = load();
          if (s.errors.length) log(`bench: ${which} reported: ${s.errors.join("; ")}`);
          soaks.push(s);
        }
    }
    if (Number(opts.disturbed)) {
      // Other load: one busy process per core.
      for (let c = 0; c < os.cpus().length; c++) hogs.push(start(`load ${c}`, process.execPath, ["-e", "for(;;){}"]));
      for (let i = 0; i < Number(opts.disturbed); i++) disturbed.push(await fullRound(ctx, i, opts.only, true));
    }
    for (const h of hogs) await stop(h);
    const cpu = os.cpus();
    const qtVersion = programs.includes("qt") ? (await run("pkg-config", ["--modversion", "Qt6WebEngineWidgets"])).stdout.trim() ||
      (await run("dpkg-query", ["-W", "-f=${Version}", "libqt6webenginecore6"])).stdout.trim() : null;
    const webviewEngine = programs.includes("webview") ?
      (await run("dpkg-query", ["-W", "-f=${Version}", "libwebkitgtk-6.0-4"])).stdout.trim() : null;
    const result = {
      date: new Date().toISOString(),
      machine: { cpu: cpu[0]?.model, cores: cpu.length, memory: `${Math.round(os.totalmem() / 2 ** 30)} GiB`, kernel: os.release(),
        webkit: (await run("pkg-config", ["--modversion", "webkit2gtk-4.1"])).stdout.trim(), qtWebEngine: qtVersion,
        // The webview/webview peer: the library's own version, and its engine's Debian package.
        webview: programs.includes("webview") ? built.webviewVersion : null, webkitGtk6: webviewEngine },
      programs,
      load: rounds.map((r) => ({ before: r.loadBefore, after: r.loadAfter })),
      disturbedLoad: disturbed.map((r) => ({ before: r.loadBefore, after: r.loadAfter })),
      client: path.relative(source, built.client),
      isolated: rounds.length > 0 && rounds.every((r) => programs.every((w) => r[w].isolated)),
      rows: table(rounds, programs),
      pairedLoad: paired.map((r) => ({ before: r.loadBefore, after: r.loadAfter })),
      pairedRows: pairedTable(paired, programs),
      disturbedRows: disturbed.length ? table(disturbed, programs) : [],
      // PSS in KiB, durations in milliseconds; the growth is over the soak, from after its warm-up.
      soak: { warm: SOAK_WARM, counts: SOAK, runs: soaks },
      errors: [...rounds, ...disturbed].flatMap((r) => programs.flatMap((w) => r[w].errors.map((e) => `${w}: ${e}`)))
        .concat(paired.flatMap((r) => r.errors), soaks.flatMap((s) => s.errors.map((e) => `${s.program} soak: ${e}`))),
      // Every sample of every round, in milliseconds (MiB for memory), for a closer look.
      samples: [...rounds, ...disturbed].map((r) => ({ disturbed: r.disturbed, startupOnly: r.startupOnly,
        startup: Object.fromEntries(programs.map((w) => [w, r[w].startup])), pss: Object.fromEntries(programs.map((w) => [w, r[w].pss])),
        ...Object.fromEntries(programs.map((w) => [w, r[w].samples])) })),
      pairedSamples: paired.map((r) => Object.fromEntries(programs.map((w) => [w, r[w]]))),
    };
    const engines = `WebKitGTK ${result.machine.webkit}${qtVersion ? `, Qt WebEngine ${qtVersion}` : ""}` +
      `${webviewEngine ? `, webview/webview ${built.webviewVersion} on WebKitGTK 6.0 ${webviewEngine}` : ""}`;
    print(`${result.date}, ${result.machine.cpu} × ${result.machine.cores}, ${engines}; ` +
      `${rounds.filter((r) => !r.startupOnly).length} undisturbed rounds and ${rounds.filter((r) => r.startupOnly).length} more launches for start-up and memory, ` +
      `load ${JSON.stringify(result.load.map((l) => l.before.one))}; page clock ${result.isolated ? "20 µs (cross-origin isolated)" : "1 ms (not isolated)"}`,
      result.rows, programs);
    if (paired.length) print(`${paired.length} session(s) with every program open, taking turns, ${opts.passes} passes of ${opts.burst} calls a case, ` +
      `load ${JSON.stringify(result.pairedLoad.map((l) => l.before.one))}`, result.pairedRows, programs, "passes");
    if (soaks.length) printSoak(`The soak (${SOAK.small} small calls, ${SOAK.events} 1 MiB event round trips, ${SOAK.results} 10 MiB binary ` +
      `results, after a warm-up of ${SOAK_WARM.small}, ${SOAK_WARM.events} and ${SOAK_WARM.results}; PSS of the process tree, the least ` +
      `of ${SOAK_SETTLE_SAMPLES} samples a second apart; load ${JSON.stringify(soaks.map((s) => s.loadBefore.one))})`, soaks);
    if (disturbed.length) print(`${disturbed.length} disturbed round(s), load ${JSON.stringify(result.disturbedLoad.map((l) => l.after.one))}`,
      result.disturbedRows, programs);
    if (result.errors.length) log(`\nerrors: ${result.errors.join("\n")}`);
    const out = path.resolve(opts.out ?? path.join(buildDir, "bench-engine.json"));
    fs.writeFileSync(out, JSON.stringify(result, null, 2) + "\n");
    log(`\nbench: written to ${out}`);
  } finally {
    for (const h of hogs) await stop(h);
    if (ctx.service) await ctx.service.close();
    await stopAll();
  }
}

// Stopped from outside: everything it started stops too, each by its own process id.
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"])
  process.once(signal, () => {
    log(`bench: ${signal}, stopping`);
    stopAll().finally(() => process.exit(1));
  });

main().catch((error) => {
  process.stderr.write(`bench: ${error.stack ?? error}\n`);
  process.exitCode = 1;
});
