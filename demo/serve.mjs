// The bundled demo of the service: serves demo/site over local HTTPS (the web app at /app)
// and prints one line per report the page posts to /ready.
//   node demo/serve.mjs --port N --cert FILE --key FILE
import https from "node:https";
import fs from "node:fs";
import path from "node:path";

const args = Object.fromEntries(process.argv.slice(2).join(" ").split("--").filter(Boolean).map((a) => a.trim().split(/\s+/)));
const root = path.join(path.dirname(new URL(import.meta.url).pathname), "site");
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };

const server = https.createServer({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) }, (req, res) => {
  const url = new URL(req.url, "https://localhost");
  if (url.pathname === "/ready" && req.method === "POST") {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      process.stdout.write(`page: ${body}\n`);
      res.writeHead(204).end();
    });
    return;
  }
  const file = url.pathname === "/app" || url.pathname === "/" ? "app.html" : url.pathname.slice(1);
  const full = path.join(root, file);
  if (!full.startsWith(root + path.sep) || !fs.existsSync(full)) {
    res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    return;
  }
  res.writeHead(200, { "Content-Type": types[path.extname(full)] ?? "application/octet-stream", "Cache-Control": "no-store" });
  res.end(fs.readFileSync(full));
});
server.listen({ port: Number(args.port), host: "::", ipv6Only: false }, () => process.stdout.write(`demo service on https://localhost:${args.port}/app\n`));
server.on("error", (error) => {
  if (error.code === "EAFNOSUPPORT" || error.code === "EADDRNOTAVAIL") server.listen({ port: Number(args.port), host: "127.0.0.1" });
  else throw error;
});
