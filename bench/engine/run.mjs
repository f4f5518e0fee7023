// The engine comparison (see run.sh). It builds, in build/bench-engine (Release, tests off),
// a client whose service host is localhost on a port chosen free once, trusting a throw-away
// certificate, and the bare engine program beside it; then it starts a private desktop (Xvfb,
// openbox, a session bus), the benchmark service with cross-origin isolation (so that
// performance.now() has 20 µs steps), and runs both programs alternately: full rounds of every
// case, more launches for start-up and memory, then sessions with both programs open that take
// turns on the sub-millisecond cases. The disturbed rounds repeat a full round while one busy
// process per core loads the machine.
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

function programEnv(ctx, which) {
  const home = mkdirp(path.join(ctx.work, `home-${which}`));
  const env = { ...ctx.desktop.env, HOME: home, XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_CONFIG_HOME: path.join(home, ".config"), LANG: "C.UTF-8", WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  delete env.XDG_RUNTIME_DIR;
  return env;
}

function launch(ctx, which) {
  const args = which === "client" ? [] : ["--url", `${ctx.service.origin}/app`, "--cert", ctx.built.cert, "--host", "localhost",
    "--logo", path.join(ctx.source, "web", "logo.png")];
  return start(which, which === "client" ? ctx.built.client : ctx.built.bare, args,
    { env: programEnv(ctx, which), logFile: path.join(ctx.work, `${which}.log`) });
}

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
  // Each case is logged as it ends.
  let logged = 0;
  const progress = setInterval(() => {
    const cases = ctx.service.reports.filter((r) => r.name === "case");
    for (; logged < cases.length; logged++) log(`bench:   ${cases[logged].case}: p50 ${cases[logged].p50.toFixed(2)} ms`);
  }, 500);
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

// The sub-millisecond cases with both programs open (started one after the other), taking
// turns: a short burst of one case in one program while the other waits for its turn without a
// request of its own, then the same in the other, the order swapped at every pass. A drift of the
// machine's speed over seconds reaches both programs alike, and each pass gives its own ratio.
const PAIRED = {
  scheme: {
    client: ["small call, custom scheme", "small call without the bridge's page script, custom scheme"],
    bare: ["small call, custom scheme", "engine: small call with the bridge's headers, custom scheme",
      "engine: small call by the bridge's protocol, custom scheme"],
  },
  msg: {
    client: ["small call, message transport"],
    bare: ["small call, message transport", "engine: isolated-world relay, answered through the reply channel"],
  },
};

async function runPaired(ctx, passes, burst) {
  ctx.service.clear();
  ctx.service.setPlan({ go: null });
  const procs = [];
  const result = { client: { samples: {}, passes: {} }, bare: { samples: {}, passes: {} }, errors: [] };
  try {
    for (const which of ["client", "bare"]) {
      procs.push(launch(ctx, which));
      await readyOf(ctx, which, "scheme", "the page");
    }
    await sleep(1500);
    for (const doc of ["scheme", "msg"]) {
      if (doc === "msg") {
        ctx.service.setPlan({ navigate: { doc: "scheme", to: "/msg.html" } });
        for (const which of ["client", "bare"]) await readyOf(ctx, which, "msg", "the message page");
        await sleep(500);
      }
      const turns = [];
      for (let i = 0; i < Math.max(PAIRED[doc].client.length, PAIRED[doc].bare.length); i++)
        for (const which of ["client", "bare"]) if (PAIRED[doc][which][i]) turns.push([which, PAIRED[doc][which][i]]);
      // Pass 0 warms the cases up (the page makes their payloads at its first) and is not kept.
      for (let pass = 0; pass <= passes; pass++) {
        for (let t = 0; t < turns.length; t += 2) {
          const pair = turns.slice(t, t + 2);
          for (const [which, name] of pass % 2 ? pair.reverse() : pair) {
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
];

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

// The rows of the sessions with both programs open: the cases they ran, pooled, and the median
// of the passes' own ratios (each pass's two bursts ran back to back).
function pairedTable(sessions) {
  const ran = (which, name) => sessions.some((x) => x[which].samples[name]);
  return CASES.filter(([name, reference]) => ran("client", name) && ran("bare", reference)).map(([name, reference, label]) => {
    const c = sessions.flatMap((x) => x.client.samples[name] ?? []), b = sessions.flatMap((x) => x.bare.samples[reference] ?? []);
    const passRatios = sessions.flatMap((x) => (x.client.passes[name] ?? []).map((v, i) => v / x.bare.passes[reference]?.[i]))
      .filter(Number.isFinite);
    const row = { case: label ?? name, unit: "ms", client: { p50: percentile(c, 50), p99: percentile(c, 99), n: c.length },
      bare: { p50: percentile(b, 50), p99: percentile(b, 99), n: b.length, reference } };
    row.ratio = row.client.p50 && row.bare.p50 ? row.client.p50 / row.bare.p50 : null;
    row.roundRatio = percentile(passRatios, 50);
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

function print(title, rows, of = "rounds") {
  log(`\n${title}`);
  log(`| case | client p50 | client p99 | bare p50 | bare p99 | client / bare | median of the ${of}' ratios |`);
  log("|---|---|---|---|---|---|---|");
  const ratio = (v) => (v == null ? "—" : v.toFixed(2));
  for (const r of rows.filter((x) => x.client.n || x.bare.n))
    log(`| ${r.case} | ${format(r.client.p50, r.unit)} | ${format(r.client.p99, r.unit)} | ${format(r.bare.p50, r.unit)} | ${format(r.bare.p99, r.unit)} | ${ratio(r.ratio)} | ${ratio(r.roundRatio)} |`);
}

// ---------------------------------------------------------------- main

// Both programs one after the other, each through every case alone, the first alternating.
async function fullRound(ctx, i, only, isDisturbed) {
  const round = { loadBefore: load(), disturbed: isDisturbed };
  for (const which of i % 2 ? ["bare", "client"] : ["client", "bare"]) {
    log(`bench: round ${i + 1}${isDisturbed ? " (disturbed)" : ""}: ${which}`);
    round[which] = await runProgram(ctx, which, only);
    if (round[which].errors.length) log(`bench: ${which} reported: ${round[which].errors.join("; ")}`);
  }
  round.loadAfter = load();
  return round;
}

async function main() {
  const opts = options(process.argv.slice(2), { rounds: "3", startups: "12", paired: "3", passes: "60", burst: "40", disturbed: "1" });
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
    const rounds = [], disturbed = [], paired = [];
    for (let i = 0; i < Number(opts.rounds); i++) rounds.push(await fullRound(ctx, i, opts.only, false));
    if (!opts.only) {
      // Start-up and memory of more launches, each program alone, taking turns: these rows have a
      // sample a launch, and a launch's time moves with the machine by more than their gaps.
      for (let i = 0; i < Number(opts.startups); i++) {
        const round = { loadBefore: load(), startupOnly: true };
        for (const which of i % 2 ? ["bare", "client"] : ["client", "bare"]) round[which] = { samples: {}, ...(await startUp(ctx, which)) };
        log(`bench: start-up ${i + 1}: client ${round.client.startup} ms, bare ${round.bare.startup} ms`);
        round.loadAfter = load();
        rounds.push(round);
      }
      for (let i = 0; i < Number(opts.paired); i++) {
        log(`bench: both programs open, taking turns: session ${i + 1}`);
        const session = { loadBefore: load(), ...(await runPaired(ctx, Number(opts.passes), Number(opts.burst))) };
        session.loadAfter = load();
        if (session.errors.length) log(`bench: reported: ${session.errors.join("; ")}`);
        paired.push(session);
      }
    }
    if (Number(opts.disturbed)) {
      // Other load: one busy process per core.
      for (let c = 0; c < os.cpus().length; c++) hogs.push(start(`load ${c}`, process.execPath, ["-e", "for(;;){}"]));
      for (let i = 0; i < Number(opts.disturbed); i++) disturbed.push(await fullRound(ctx, i, opts.only, true));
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
      pairedLoad: paired.map((r) => ({ before: r.loadBefore, after: r.loadAfter })),
      pairedRows: pairedTable(paired),
      disturbedRows: disturbed.length ? table(disturbed) : [],
      errors: [...rounds, ...disturbed].flatMap((r) => [...r.client.errors, ...r.bare.errors]).concat(paired.flatMap((r) => r.errors)),
      // Every sample of every round, in milliseconds (MiB for memory), for a closer look.
      samples: [...rounds, ...disturbed].map((r) => ({ disturbed: r.disturbed, startupOnly: r.startupOnly,
        startup: { client: r.client.startup, bare: r.bare.startup }, pss: { client: r.client.pss, bare: r.bare.pss },
        client: r.client.samples, bare: r.bare.samples })),
      pairedSamples: paired.map((r) => ({ client: r.client, bare: r.bare })),
    };
    print(`${result.date}, ${result.machine.cpu} × ${result.machine.cores}, WebKitGTK ${result.machine.webkit}; ` +
      `${rounds.filter((r) => !r.startupOnly).length} undisturbed rounds and ${rounds.filter((r) => r.startupOnly).length} more launches for start-up and memory, ` +
      `load ${JSON.stringify(result.load.map((l) => l.before.one))}; page clock ${result.isolated ? "20 µs (cross-origin isolated)" : "1 ms (not isolated)"}`, result.rows);
    if (paired.length) print(`${paired.length} session(s) with both programs open, taking turns, ${opts.passes} passes of ${opts.burst} calls a case, ` +
      `load ${JSON.stringify(result.pairedLoad.map((l) => l.before.one))}`, result.pairedRows, "passes");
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
