// The engine comparison (see run.sh). It builds, in build/bench-engine (Release, tests off),
// a client whose service host is localhost on a port chosen free once, trusting a throw-away
// certificate, and the bare engine program beside it; then it starts a private desktop (Xvfb,
// openbox, a session bus), the benchmark service with cross-origin isolation (so that
// performance.now() has 20 µs steps), and runs both programs alternately, round after round.
// The disturbed rounds repeat one round while two busy processes load the machine.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { start, stop, stopAll, run, log, mkdirp, tempDir, sleep } from "../../tests/e2e/lib/harness.mjs";
import { startDesktop } from "../../tests/e2e/lib/desktop.mjs";
import { startService } from "../../tests/e2e/lib/service.mjs";
import { options, servicePort, ensureCertificate } from "../../tests/e2e/lib/client_build.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

async function build(source, buildDir) {
  const port = await servicePort(buildDir);
  const { cert, key } = await ensureCertificate(buildDir);
  const configure = ["-S", source, "-B", buildDir, "-DCMAKE_BUILD_TYPE=Release", "-DHLASIVO_BUILD_TESTS=OFF",
    "-DHLASIVO_BENCH_ENGINE=ON", `-DHLASIVO_SERVICE_HOST=localhost:${port}`, `-DHLASIVO_DEV_TLS_CERT=${cert}`];
  log(`bench: building in ${buildDir} (service host localhost:${port})`);
  for (const step of [configure, ["--build", buildDir, "--target", "hlasivo", "hlasivo_bench_bare", "-j", String(os.cpus().length)]]) {
    const r = await run("nice", ["cmake", ...step], { timeout: 60 * 60 * 1000 });
    if (r.code !== 0) {
      process.stderr.write(r.stdout + r.stderr);
      throw new Error(`cmake ${step[0]} failed`);
    }
  }
  return { port, cert, key, client: path.join(buildDir, "src", "hlasivo"), bare: path.join(buildDir, "bench", "engine", "hlasivo_bench_bare") };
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
function treePss(pid) {
  let total = 0;
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8"));
      if (m) total += Number(m[1]);
    } catch {}
    queue.push(...children(p));
  }
  return total;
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

async function runProgram(ctx, which, only) {
  const home = mkdirp(path.join(ctx.work, `home-${which}`));
  const env = { ...ctx.desktop.env, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_CONFIG_HOME: path.join(home, ".config"), LANG: "C.UTF-8", WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  delete env.XDG_RUNTIME_DIR;
  ctx.service.clear();
  ctx.service.setPlan({ go: null, only });
  const args = which === "client" ? [] : ["--url", `${ctx.service.origin}/app`, "--cert", ctx.built.cert, "--host", "localhost",
    "--logo", path.join(ctx.source, "web", "logo.png")];
  const spawnedAt = Date.now();
  const proc = start(which, which === "client" ? ctx.built.client : ctx.built.bare, args, { env, logFile: path.join(ctx.work, `${which}.log`) });
  const result = { samples: {}, errors: [] };
  // Each case is logged as it ends.
  let logged = 0;
  const progress = setInterval(() => {
    const cases = ctx.service.reports.filter((r) => r.name === "case");
    for (; logged < cases.length; logged++) log(`bench:   ${cases[logged].case}: p50 ${cases[logged].p50.toFixed(2)} ms`);
  }, 500);
  try {
    const ready = await ctx.service.waitReport((r) => r.name === "ready" && r.doc === "scheme", 60000, `${which}: the page`);
    result.startup = ready.dcl - spawnedAt;
    result.isolated = ready.isolated;
    await sleep(1500);
    result.pss = treePss(proc.child.pid);
    for (const doc of ["scheme", "msg"]) {
      if (doc === "msg") await ctx.service.waitReport((r) => r.name === "ready" && r.doc === "msg", 60000, `${which}: the message page`);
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
  // the custom scheme with the bridge's request shape, by message through an isolated world
  // (the way that lets the shell know which document posted).
  ["small call, custom scheme", "engine: small call with the bridge's headers, custom scheme",
    "small call, custom scheme, against the bridge's request shape"],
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
  ["engine: upload of 10 MiB of bytes as their JSON text", "engine: upload of 10 MiB of bytes as their JSON text"],
  ["engine: 10 MiB of bytes from base64 text into an array of numbers", "engine: 10 MiB of bytes from base64 text into an array of numbers"],
  ["engine: 10 MiB of bytes answered by a script as the client writes them", "engine: 10 MiB of bytes answered by a script as the client writes them"],
  ["engine: message answered by an evaluated script", "engine: message answered by an evaluated script"],
  ["engine: isolated-world relay, answered by an evaluated script", "engine: isolated-world relay, answered by an evaluated script"],
  ["engine: isolated-world relay, answered by a script of its own each time", "engine: isolated-world relay, answered by a script of its own each time"],
  ["engine: isolated-world relay, answered through the reply channel", "engine: isolated-world relay, answered through the reply channel"],
];

// The cases of the short rounds (a regular expression over case names, as --only is).
const QUICK_CASES = "small call|^engine: (small call|message|isolated-world)|logo";

function table(rounds) {
  const pool = (which, name) => rounds.flatMap((r) => r[which].samples[name] ?? []);
  const rows = CASES.map(([name, reference, label]) => {
    const c = pool("client", name), b = pool("bare", reference);
    const row = { case: label ?? name, unit: "ms", client: { p50: percentile(c, 50), p99: percentile(c, 99), n: c.length },
      bare: { p50: percentile(b, 50), p99: percentile(b, 99), n: b.length, reference } };
    row.ratio = row.client.p50 && row.bare.p50 ? row.client.p50 / row.bare.p50 : null;
    // Each round's own ratio (the two programs ran one after the other), then their median: a
    // drift of the machine's speed between rounds moves it less than the pooled ratio.
    const perRound = rounds.map((r) => {
      const c = percentile(r.client.samples[name] ?? [], 50), b = percentile(r.bare.samples[reference] ?? [], 50);
      return c && b ? c / b : null;
    }).filter((v) => v != null);
    row.roundRatio = percentile(perRound, 50);
    return row;
  });
  const values = (which, key) => rounds.map((r) => r[which][key]).filter((v) => typeof v === "number");
  for (const [name, key, unit] of [["start-up to DOMContentLoaded", "startup", "ms"], ["memory of the process tree (PSS)", "pss", "MiB"]]) {
    const scale = key === "pss" ? 1 / 1024 : 1;
    const c = values("client", key).map((v) => v * scale), b = values("bare", key).map((v) => v * scale);
    const row = { case: name, unit, client: { p50: percentile(c, 50), p99: percentile(c, 99), n: c.length },
      bare: { p50: percentile(b, 50), p99: percentile(b, 99), n: b.length } };
    row.ratio = row.client.p50 && row.bare.p50 ? row.client.p50 / row.bare.p50 : null;
    row.roundRatio = percentile(rounds.filter((r) => r.client[key] && r.bare[key]).map((r) => r.client[key] / r.bare[key]), 50);
    rows.push(row);
  }
  return rows;
}

function format(value, unit) {
  if (value == null) return "—";
  if (unit === "MiB") return `${value.toFixed(0)} MiB`;
  if (value < 1) return `${(value * 1000).toFixed(0)} µs`;
  if (value < 1000) return `${value.toFixed(value < 10 ? 2 : 1)} ms`;
  return `${(value / 1000).toFixed(2)} s`;
}

function print(title, rows) {
  log(`\n${title}`);
  log("| case | client p50 | client p99 | bare p50 | bare p99 | client / bare | median of the rounds' ratios |");
  log("|---|---|---|---|---|---|---|");
  const ratio = (v) => (v == null ? "—" : v.toFixed(2));
  for (const r of rows)
    log(`| ${r.case} | ${format(r.client.p50, r.unit)} | ${format(r.client.p99, r.unit)} | ${format(r.bare.p50, r.unit)} | ${format(r.bare.p99, r.unit)} | ${ratio(r.ratio)} | ${ratio(r.roundRatio)} |`);
}

// ---------------------------------------------------------------- main

async function main() {
  const opts = options(process.argv.slice(2), { rounds: "3", "quick-rounds": "8", disturbed: "1" });
  const source = path.resolve(opts.source);
  const buildDir = path.join(source, "build", "bench-engine");
  const built = await build(source, buildDir);
  // Another client binary of the same build folder (for instance one kept from before a change).
  if (opts.client) built.client = path.resolve(opts.client);
  const work = tempDir(path.join(buildDir, "runs"), "run-");
  const ctx = { source, built, work };
  const hogs = [];
  try {
    ctx.desktop = await startDesktop(work);
    // The first GTK program on a display probes its GL visuals (about 100 ms, more under load) and
    // leaves them on the root window for every later one: a run of the bare program without a page
    // does that here, so that neither measured program pays it.
    await run(built.bare, [], { env: ctx.desktop.env, timeout: 60000 });
    const isolation = { "Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp" };
    ctx.service = await startService({
      port: built.port, cert: fs.readFileSync(built.cert), key: fs.readFileSync(built.key), pageDir: path.join(here, "page"), name: "bench",
      // msg.html may not reach the custom schemes: the client's bridge then uses its message transport.
      headers: (pathname) => (pathname === "/msg.html" ? { ...isolation, "Content-Security-Policy": "connect-src 'self'" } : isolation),
    });
    const rounds = [], disturbed = [];
    // Short rounds of the sub-millisecond cases alone follow the full ones: the machine's speed
    // drifts between program runs by more than those rows' gaps, and only many alternations
    // average that out. Their samples are pooled with the full rounds'.
    const quick = opts.only ? 0 : Number(opts["quick-rounds"]);
    const total = Number(opts.rounds) + quick + Number(opts.disturbed);
    for (let i = 0; i < total; i++) {
      const isDisturbed = i >= Number(opts.rounds) + quick;
      const only = !isDisturbed && i >= Number(opts.rounds) ? QUICK_CASES : opts.only;
      if (isDisturbed && !hogs.length) {
        // Other load: one busy process per core.
        for (let c = 0; c < os.cpus().length; c++) hogs.push(start(`load ${c}`, process.execPath, ["-e", "for(;;){}"]));
      }
      const round = { loadBefore: load(), disturbed: isDisturbed, quick: only === QUICK_CASES };
      // Alternate which program goes first.
      for (const which of i % 2 ? ["bare", "client"] : ["client", "bare"]) {
        log(`bench: round ${i + 1}${isDisturbed ? " (disturbed)" : round.quick ? " (sub-millisecond cases)" : ""}: ${which}`);
        round[which] = await runProgram(ctx, which, only);
        if (round[which].errors.length) log(`bench: ${which} reported: ${round[which].errors.join("; ")}`);
      }
      round.loadAfter = load();
      (isDisturbed ? disturbed : rounds).push(round);
    }
    for (const h of hogs) await stop(h);
    const cpu = os.cpus();
    const result = {
      date: new Date().toISOString(),
      machine: { cpu: cpu[0]?.model, cores: cpu.length, memory: `${Math.round(os.totalmem() / 2 ** 30)} GiB`, kernel: os.release(),
        webkit: (await run("pkg-config", ["--modversion", "webkit2gtk-4.1"])).stdout.trim() },
      load: rounds.map((r) => ({ before: r.loadBefore, after: r.loadAfter })),
      disturbedLoad: disturbed.map((r) => ({ before: r.loadBefore, after: r.loadAfter })),
      client: path.relative(source, built.client),
      isolated: rounds.length > 0 && rounds.every((r) => r.client.isolated && r.bare.isolated),
      rows: table(rounds),
      disturbedRows: disturbed.length ? table(disturbed) : [],
      errors: [...rounds, ...disturbed].flatMap((r) => [...r.client.errors, ...r.bare.errors]),
      // Every sample of every round, in milliseconds (MiB for memory), for a closer look.
      samples: [...rounds, ...disturbed].map((r) => ({ disturbed: r.disturbed, quick: r.quick,
        startup: { client: r.client.startup, bare: r.bare.startup }, pss: { client: r.client.pss, bare: r.bare.pss },
        client: r.client.samples, bare: r.bare.samples })),
    };
    print(`${result.date}, ${result.machine.cpu} × ${result.machine.cores}, WebKitGTK ${result.machine.webkit}; ` +
      `${rounds.filter((r) => !r.quick).length} undisturbed rounds and ${rounds.filter((r) => r.quick).length} short ones, load ${JSON.stringify(result.load.map((l) => l.before.one))}; page clock ${result.isolated ? "20 µs (cross-origin isolated)" : "1 ms (not isolated)"}`, result.rows);
    if (disturbed.length) print(`${disturbed.length} disturbed round(s), load ${JSON.stringify(result.disturbedLoad.map((l) => l.after.one))}`, result.disturbedRows);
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

main().catch((error) => {
  process.stderr.write(`bench: ${error.stack ?? error}\n`);
  process.exitCode = 1;
});
