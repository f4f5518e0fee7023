#!/usr/bin/env node
// The layering check: every C++ file of a library may include only headers of its own layer and
// of the layers below it, and a backend or OS-services folder only its own headers besides the
// interfaces. Prints each offending include and exits 1; tests/ and bench/ may use anything.
// Run from anywhere: node scripts/check-layers.mjs
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

// Folder (longest prefix wins) → layer. "hlasivo/" is the generated build-settings header of config/.
const folders = [
  ["ground/", "ground"],
  ["url/", "url"],
  ["config/", "config"],
  ["hlasivo/", "config"],
  ["host/posix/", "posix"],
  ["host/windows/", "windows"],
  ["host/memory/", "memory"],
  ["host/gtk/", "gtk"],
  ["host/win32/", "win32"],
  ["host/", "host"],
  ["core/", "core"],
  ["bridge/", "bridge"],
  ["src/", "program"],
];

// Layer → the layers it may use besides itself. The same table as each folder's
// target_link_libraries: a backend may use the OS services of its own OS.
const interfaces = ["ground", "url", "config", "host"];
const mayUse = {
  ground: [],
  url: ["ground"],
  config: ["ground", "url"],
  host: ["ground", "url", "config"],
  posix: ["ground", "host"],
  windows: ["ground", "host"],
  memory: interfaces,
  gtk: [...interfaces, "posix"],
  win32: [...interfaces, "windows"],
  core: interfaces,
  bridge: [...interfaces, "core"],
  program: [...interfaces, "core", "bridge"],
};

function layerOf(file) {
  let best = null;
  for (const [prefix, layer] of folders)
    if (file.startsWith(prefix) && (!best || prefix.length > best[0].length)) best = [prefix, layer];
  return best ? best[1] : null;
}

const files = execFileSync("git", ["ls-files", "--", "*.h", "*.cpp", "*.h.in", "*.c"], { cwd: root, encoding: "utf8" })
  .split("\n")
  .filter(Boolean);

const problems = [];
let checked = 0;
for (const file of files) {
  const layer = layerOf(file);
  if (!layer) continue;  // tests/, bench/: free to use every layer
  checked++;
  const lines = readFileSync(path.join(root, file), "utf8").split("\n");
  lines.forEach((line, i) => {
    const m = /^\s*#\s*include\s+"([^"]+)"/.exec(line);
    if (!m) return;
    const target = layerOf(m[1]);
    if (target === layer || (target && mayUse[layer].includes(target))) return;
    const why = target ? `the ${layer} layer may not use the ${target} layer` : "not a header of any layer";
    problems.push(`${file}:${i + 1}: #include "${m[1]}": ${why}`);
  });
}

if (problems.length) {
  console.error(`check-layers: ${problems.length} include(s) break the layering:`);
  for (const p of problems) console.error("  " + p);
  process.exit(1);
}
console.log(`check-layers: ${checked} files keep to their layers`);
