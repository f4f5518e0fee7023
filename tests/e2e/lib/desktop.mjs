// A private desktop for the end-to-end tests: Xvfb on a free display, openbox, a private
// session bus, and the X11 and D-Bus probes the tests read the real window and tray with.
import fs from "node:fs";
import path from "node:path";
import { start, run, waitFor, lineReader, log } from "./harness.mjs";

export async function startDesktop(dir) {
  // Xvfb picks a free display and writes its number to the descriptor we give it.
  const xvfb = start("Xvfb", "Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", fs.openSync(path.join(dir, "xvfb.log"), "a"), "pipe"],
  });
  const fd = lineReader(xvfb.child.stdio[3]);
  const number = (await fd.next((l) => /^\d+$/.test(l.trim()), 15000, "Xvfb's display number")).trim();
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;

  const openbox = start("openbox", "openbox", ["--sm-disable"], { env, logFile: path.join(dir, "openbox.log") });
  await waitFor("the window manager", async () => {
    const r = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env });
    return r.code === 0 && /window id/.test(r.stdout);
  }, 15000);

  // A private session bus; its address comes on the first line of its output.
  const bus = start("dbus-daemon", "dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
    env,
    stdio: ["ignore", "pipe", fs.openSync(path.join(dir, "dbus.log"), "a")],
  });
  const busLines = lineReader(bus.child.stdout);
  const address = (await busLines.next((l) => l.includes("="), 15000, "the bus address")).trim();
  env.DBUS_SESSION_BUS_ADDRESS = address;
  log(`desktop: display ${display}, bus ${address}`);
  return { display, env, xvfb, openbox, bus };
}

// ---------------------------------------------------------------- X11

export async function windowsOf(env, pid) {
  const r = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { env });
  return r.stdout.split(/\s+/).filter(Boolean).map(Number);
}

export async function anyWindowsOf(env, pid) {
  const r = await run("xdotool", ["search", "--pid", String(pid)], { env });
  return r.stdout.split(/\s+/).filter(Boolean).map(Number);
}

export async function windowName(env, id) {
  const r = await run("xprop", ["-id", String(id), "_NET_WM_NAME"], { env });
  const m = /= "(.*)"$/m.exec(r.stdout);
  return m ? JSON.parse(`"${m[1]}"`) : null;
}

export async function geometry(env, id) {
  const r = await run("xwininfo", ["-id", String(id)], { env });
  if (r.code !== 0) return null;
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(r.stdout)?.[1]);
  return {
    x: num("Absolute upper-left X"),
    y: num("Absolute upper-left Y"),
    width: num("Width"),
    height: num("Height"),
    mapState: /Map State:\s+(\w+)/.exec(r.stdout)?.[1],
  };
}

// The window manager's frame around a client window (its child of the root window), or
// null when the window is a child of the root itself.
export async function frameOf(env, id) {
  let current = id;
  for (let i = 0; i < 8; i++) {
    const r = await run("xwininfo", ["-children", "-id", String(current)], { env });
    const root = /Root window id: (0x[0-9a-f]+)/.exec(r.stdout)?.[1];
    const parent = /Parent window id: (0x[0-9a-f]+)/.exec(r.stdout)?.[1];
    if (!root || !parent) return null;
    if (parent === root) return current === id ? null : current;
    current = Number(parent);
  }
  return null;
}

export async function wmState(env, id) {
  const r = await run("xprop", ["-id", String(id), "_NET_WM_STATE"], { env });
  const m = /=\s*(.*)$/m.exec(r.stdout);
  return m ? m[1].split(",").map((s) => s.trim()).filter(Boolean) : [];
}

export async function motifHints(env, id) {
  const r = await run("xprop", ["-id", String(id), "_MOTIF_WM_HINTS"], { env });
  const m = /=\s*(.*)$/m.exec(r.stdout);
  return m ? m[1].split(",").map((s) => Number(s.trim())) : null;
}

export async function workArea(env) {
  const r = await run("xprop", ["-root", "_NET_WORKAREA"], { env });
  const m = /=\s*(.*)$/m.exec(r.stdout);
  if (!m) return null;
  const [x, y, width, height] = m[1].split(",").map((s) => Number(s.trim()));
  return { x, y, width, height };
}

export async function activeWindow(env) {
  const r = await run("xdotool", ["getactivewindow"], { env });
  return r.code === 0 ? Number(r.stdout.trim()) : null;
}

// ---------------------------------------------------------------- D-Bus

export function gdbus(env, args) {
  return run("gdbus", ["call", "--session", ...args], { env, timeout: 10000 });
}

export async function busNames(env) {
  const r = await gdbus(env, ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.ListNames"]);
  return [...r.stdout.matchAll(/'([^']+)'/g)].map((m) => m[1]);
}

// The dbusmenu layout as a flat list of { id, label, type } in menu order.
export async function menuLayout(env, service) {
  const r = await gdbus(env, ["--dest", service, "--object-path", "/MenuBar", "--method",
    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"]);
  if (r.code !== 0) throw new Error(`GetLayout failed: ${r.stderr}`);
  const entries = [];
  for (const m of r.stdout.matchAll(/\((\d+), \{([^}]*)\}/g)) {
    const id = Number(m[1]);
    if (id === 0) continue;
    const label = /'label': <'((?:[^'\\]|\\.)*)'>/.exec(m[2])?.[1] ?? null;
    const type = /'type': <'(\w+)'>/.exec(m[2])?.[1] ?? "standard";
    entries.push({ id, label, type });
  }
  return entries;
}

export async function itemProperty(env, service, name) {
  const r = await gdbus(env, ["--dest", service, "--object-path", "/StatusNotifierItem", "--method",
    "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name]);
  return r.code === 0 ? r.stdout.trim() : null;
}
