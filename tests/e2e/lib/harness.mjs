// Processes, bounded waits and the checks of the end-to-end tests. Everything started here is
// remembered by its process id and stopped by that id, never by name.
import { spawn, execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const started = [];

export function log(...parts) {
  process.stdout.write(parts.join(" ") + "\n");
}

// Starts a long-running process whose output goes to `logFile`; `stdio` may ask for pipes.
export function start(name, command, args, { env = process.env, logFile, stdio } = {}) {
  const out = logFile ? fs.openSync(logFile, "a") : "ignore";
  const child = spawn(command, args, { env, stdio: stdio ?? ["ignore", out, out], detached: false });
  const entry = { name, child, exited: false, code: null, signal: null };
  entry.done = new Promise((resolve) => {
    child.on("exit", (code, signal) => {
      entry.exited = true;
      entry.code = code;
      entry.signal = signal;
      resolve({ code, signal });
    });
    child.on("error", (error) => {
      entry.exited = true;
      entry.error = error;
      resolve({ code: null, signal: null, error });
    });
  });
  if (typeof out === "number") fs.closeSync(out);
  started.push(entry);
  return entry;
}

// Waits for the process to end, at most `ms`; answers its status or null on time-out.
export async function waitExit(entry, ms) {
  let timer;
  const timeout = new Promise((resolve) => (timer = setTimeout(() => resolve(null), ms)));
  const result = await Promise.race([entry.done, timeout]);
  clearTimeout(timer);
  return result;
}

// Stops one process by its id: SIGTERM, then SIGKILL after a grace period.
export async function stop(entry, graceMs = 3000) {
  if (!entry || entry.exited || !entry.child.pid) return;
  try {
    process.kill(entry.child.pid, "SIGTERM");
  } catch {}
  if (await waitExit(entry, graceMs)) return;
  try {
    process.kill(entry.child.pid, "SIGKILL");
  } catch {}
  await waitExit(entry, graceMs);
}

// Stops everything still running, newest first.
export async function stopAll() {
  for (const entry of [...started].reverse()) await stop(entry);
}

// Runs a short command; every run is bounded.
export function run(command, args, { env = process.env, timeout = 15000, input } = {}) {
  return new Promise((resolve) => {
    const child = execFile(command, args, { env, timeout, maxBuffer: 16 << 20 }, (error, stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === "number" ? error.code : -1) : 0, stdout, stderr, error });
    });
    if (input !== undefined) child.stdin.end(input);
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it answers something truthy; throws after `ms`.
export async function waitFor(what, probe, ms = 10000, every = 100) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(every);
  }
  throw new Error(`timed out after ${ms} ms waiting for ${what}` + (last instanceof Error ? `: ${last.message}` : ""));
}

// Reads lines from a stream as they come; `next(predicate, ms)` waits for a matching one.
export function lineReader(stream) {
  const lines = [];
  const waiters = [];
  let buffer = "";
  stream.setEncoding("utf8");
  stream.on("data", (chunk) => {
    buffer += chunk;
    let at;
    while ((at = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      lines.push(line);
      for (const w of [...waiters]) if (w.test(line)) w.resolve(line);
    }
  });
  return {
    lines,
    next(test, ms, what = "a line") {
      const seen = lines.find(test);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const w = {
          test,
          resolve: (line) => {
            clearTimeout(w.timer);
            waiters.splice(waiters.indexOf(w), 1);
            resolve(line);
          },
        };
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error(`timed out after ${ms} ms waiting for ${what}`));
        }, ms);
        waiters.push(w);
      });
    },
  };
}

// JSON text with object keys sorted, so that key order plays no part in comparisons.
function canonical(value) {
  return JSON.stringify(value, (key, v) =>
    v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : v);
}

// The checks: each is named, passes or fails with a detail; a failed run exits non-zero.
export class Checks {
  constructor() {
    this.results = [];
  }
  ok(name, condition, detail = "") {
    this.results.push({ name, pass: !!condition, detail });
    log(`${condition ? "ok  " : "FAIL"} ${name}${detail && !condition ? ` — ${detail}` : ""}`);
    return !!condition;
  }
  equal(name, actual, expected) {
    const a = canonical(actual), e = canonical(expected);
    return this.ok(name, a === e, `got ${a}, expected ${e}`);
  }
  fail(name, error) {
    return this.ok(name, false, error instanceof Error ? error.message : String(error));
  }
  get failed() {
    return this.results.filter((r) => !r.pass);
  }
}

export function mkdirp(dir) {
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

export function tempDir(parent, prefix) {
  mkdirp(parent);
  return fs.mkdtempSync(path.join(parent, prefix));
}
