// What the end-to-end tests and the engine comparison share to build a client of their own:
// the command line, the service port fixed at build time, and the throw-away certificate.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { run, mkdirp } from "./harness.mjs";

// "--name value" pairs; `defaults` fills what is not given.
export function options(argv, defaults = {}) {
  const out = { ...defaults };
  for (let i = 0; i < argv.length; i++) if (argv[i].startsWith("--")) out[argv[i].slice(2)] = argv[++i];
  return out;
}

export function portFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once("error", () => resolve(false));
    server.listen({ port, host: "127.0.0.1" }, () => server.close(() => resolve(true)));
  });
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen({ port: 0, host: "127.0.0.1" }, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The port of the service host a build folder was configured with, if any.
export function cachedPort(buildDir) {
  try {
    const cache = fs.readFileSync(path.join(buildDir, "CMakeCache.txt"), "utf8");
    const m = /^HLASIVO_SERVICE_HOST:STRING=localhost:(\d+)$/m.exec(cache);
    return m ? Number(m[1]) : null;
  } catch {
    return null;
  }
}

// The build folder's port while it stays free, else a new free one.
export async function servicePort(buildDir) {
  const port = cachedPort(buildDir);
  return port && (await portFree(port)) ? port : freePort();
}

export const certFiles = (buildDir) => ({ cert: path.join(buildDir, "service", "cert.pem"), key: path.join(buildDir, "service", "key.pem") });

// A throw-away certificate for the local service, made once per build folder.
export async function ensureCertificate(buildDir) {
  const { cert, key } = certFiles(buildDir);
  if (!fs.existsSync(cert) || !fs.existsSync(key)) {
    mkdirp(path.dirname(cert));
    const r = await run("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
      "-keyout", key, "-out", cert, "-days", "365", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"]);
    if (r.code !== 0) throw new Error(`openssl failed: ${r.stderr}`);
  }
  return { cert, key };
}
