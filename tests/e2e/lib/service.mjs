// The test service: a local HTTPS server standing in for the web app's host. It serves the
// test page, records what the page reports, and tells the page which plan to run.
import https from "node:https";
import fs from "node:fs";
import path from "node:path";

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".json": "application/json" };

// `headers(pathname)` may add response headers to the pages it serves.
export async function startService({ port, cert, key, pageDir, name = "service", headers = () => ({}) }) {
  const state = {
    plan: { name: "idle" },
    // Every plan set is numbered; requests held for the next plan meant for their page.
    planNo: 0,
    planWaiters: [],
    reports: [],
    requests: [],
    waiters: [],
    port: 0,
    otherOrigin: null,
  };

  function record(report) {
    state.reports.push(report);
    for (const w of [...state.waiters]) if (w.test(report)) w.resolve(report);
  }

  const server = https.createServer({ cert, key }, (req, res) => {
    const url = new URL(req.url, "https://localhost");
    state.requests.push({ method: req.method, path: url.pathname, time: Date.now() });
    const cors = { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*", "Cache-Control": "no-store" };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors).end();
      return;
    }
    if (url.pathname === "/report" && req.method === "POST") {
      let body = "";
      req.setEncoding("utf8");
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        try {
          record(JSON.parse(body));
        } catch (error) {
          record({ name: "unparsable report", error: String(error) });
        }
        res.writeHead(204, cors).end();
      });
      return;
    }
    if (url.pathname.startsWith("/download/")) {
      // A file the page downloads: "/download/{name}" answers its name as an attachment.
      const name = url.pathname.slice("/download/".length).replace(/[^\w.-]/g, "_");
      res.writeHead(200, { ...cors, "Content-Type": "application/octet-stream", "Content-Disposition": `attachment; filename="${name}"` })
        .end(`the file ${name}\n`);
      return;
    }
    if (url.pathname === "/plan") {
      // "/plan?after=N&for=P" is held until a plan numbered past N is set whose `for` is P or
      // unset (at most 30 s, then it answers the plan as it stands): a page that waits for its
      // turn that way makes no requests while another page is measured.
      const answer = () => {
        if (res.destroyed) return;
        res.writeHead(200, { ...cors, "Content-Type": "application/json" })
          .end(JSON.stringify({ ...state.plan, planNo: state.planNo, otherOrigin: state.otherOrigin }));
      };
      const after = url.searchParams.get("after");
      if (after === null) return answer();
      const page = url.searchParams.get("for");
      const ready = () => state.planNo > Number(after) && (state.plan.for == null || state.plan.for === page);
      if (ready()) return answer();
      const release = () => {
        clearTimeout(w.timer);
        const i = state.planWaiters.indexOf(w);
        if (i >= 0) state.planWaiters.splice(i, 1);
      };
      const w = { ready, answer: () => (release(), answer()) };
      w.timer = setTimeout(w.answer, 30000);
      res.on("close", release);
      state.planWaiters.push(w);
      return;
    }
    // "/slow/{ms}/{path}" answers like "/{path}", after {ms} milliseconds: a navigation to it
    // stays in flight that long while the document that started it still runs.
    const slow = /^\/slow\/(\d+)(\/.*)$/.exec(url.pathname);
    if (slow) {
      const timer = setTimeout(() => serve(slow[2]), Math.min(Number(slow[1]), 30000));
      res.on("close", () => clearTimeout(timer));
      return;
    }
    serve(url.pathname);

    // The web app's address and every other page come from the page folder.
    function serve(pathname) {
      if (res.destroyed) return;
      const file = pathname === "/app" ? "app.html" : pathname.replace(/^\/+/, "");
      const full = path.join(pageDir, file);
      if (!full.startsWith(pageDir) || !fs.existsSync(full) || !fs.statSync(full).isFile()) {
        res.writeHead(404, { ...cors, "Content-Type": "text/plain" }).end("not found");
        return;
      }
      res.writeHead(200, { ...cors, ...headers(pathname), "Content-Type": types[path.extname(full)] ?? "application/octet-stream" });
      let body = fs.readFileSync(full);
      // `<script data-inline="/x.js"></script>` in a page becomes that script's text in place,
      // so that it runs before anything the document could wait for.
      if (full.endsWith(".html"))
        body = body.toString("utf8").replace(/<script data-inline="\/([\w.-]+)"><\/script>/g,
          (_, name) => `<script>${fs.readFileSync(path.join(pageDir, name), "utf8")}</script>`);
      res.end(body);
    }
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    // Both loopback families when the machine has IPv6, else IPv4 alone.
    server.listen({ port, host: "::", ipv6Only: false }, resolve);
  }).catch(
    (error) =>
      new Promise((resolve, reject) => {
        if (error.code === "EADDRINUSE") return reject(error);
        server.removeAllListeners("error");
        server.once("error", reject);
        server.listen({ port, host: "127.0.0.1" }, resolve);
      }),
  );
  state.port = server.address().port;

  return {
    name,
    get port() {
      return state.port;
    },
    get origin() {
      return `https://localhost:${state.port}`;
    },
    setPlan(plan) {
      state.plan = plan;
      state.planNo++;
      for (const w of state.planWaiters.filter((x) => x.ready())) w.answer();
    },
    setOtherOrigin(origin) {
      state.otherOrigin = origin;
    },
    reports: state.reports,
    requests: state.requests,
    clear() {
      state.reports.length = 0;
      state.requests.length = 0;
    },
    // Waits for a report that passes `test`, at most `ms`.
    waitReport(test, ms, what = "a report from the page") {
      const seen = state.reports.find(test);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const w = {
          test,
          resolve: (r) => {
            clearTimeout(w.timer);
            state.waiters.splice(state.waiters.indexOf(w), 1);
            resolve(r);
          },
        };
        w.timer = setTimeout(() => {
          state.waiters.splice(state.waiters.indexOf(w), 1);
          const got = state.reports.map((r) => r.name).join(", ");
          const paths = state.requests.slice(-5).map((r) => `${r.method} ${r.path}`).join(", ");
          reject(new Error(`timed out after ${ms} ms waiting for ${what} (reports so far: ${got}; last requests: ${paths})`));
        }, ms);
        state.waiters.push(w);
      });
    },
    close() {
      return new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      });
    },
  };
}
