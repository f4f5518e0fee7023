// The benchmark page. The same page runs in the client (through its bridge object), in the
// bare engine program (through plain fetch and a script message handler), in the Qt
// WebEngine peer (through XMLHttpRequest, since its engine lets no fetch reach a custom scheme,
// and a web channel whose set-up the program injects as window.__benchQt) and in the
// webview/webview peer (through the functions it binds, its one way; its start script sets
// window.__benchWebview). app.html runs the custom-scheme, event and asset cases; msg.html,
// served with a content-security policy that keeps the page from reaching the custom schemes,
// runs the message-transport cases (the client's bridge falls back to its message transport
// there for good).
"use strict";
(function () {
  const bridge = window.__HLASIVO_INTERNALS__;
  const program = bridge ? "client" : window.__benchQt ? "qt" : window.__benchWebview ? "webview" : "bare";
  const doc = location.pathname.endsWith("msg.html") ? "msg" : "scheme";
  const MiB = 1 << 20;
  const startedAt = performance.timeOrigin + performance.now();

  function report(body) {
    return fetch("/report", { method: "POST", body: JSON.stringify(body) });
  }
  // An error's message and stack: the engine's stack text leaves out the message.
  const errorText = (e) => (e && e.stack ? String(e) + "\n" + e.stack : String(e));

  // Records of a call's participants, until the JSON text reaches `bytes`.
  function records(bytes) {
    const out = [];
    let size = 2;
    for (let i = 0; size < bytes; i++) {
      const r = { id: i, name: "participant-" + i, muted: i % 3 === 0, level: i % 100, room: "general", note: "přítomen" };
      size += JSON.stringify(r).length + 1;
      out.push(r);
    }
    return out;
  }

  // ---------------------------------------------------------------- the programs' ways

  // A request of the bridge's shape: a JSON body and its three headers.
  const bridgeShapedRequest = (callback) => ({ method: "POST", body: "{}", headers: { "Content-Type": "application/json",
    "Hlasivo-Callback": callback, "Hlasivo-Error": "1234567891", "Hlasivo-Invoke-Key": "01234567890123456789" } });

  let listeners = [];
  let bareLogo = null;
  const client = {
    async setUp(plan) {
      if (doc !== "scheme") return;
      const events = ["bench", "bench-fan"];
      for (const event of events) {
        const count = event === "bench" ? 1 : 100;
        for (let i = 0; i < count; i++) {
          const handler = bridge.transformCallback((e) => listeners[event] && listeners[event](e));
          await bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
        }
      }
    },
    small: () => bridge.invoke("plugin:app|version"),
    emit: (event, payload) => bridge.invoke("plugin:event|emit", { event, payload }),
    newImage: (rgba, width, height) => bridge.invoke("plugin:image|new", { rgba, width, height }),
    closeImage: (rid) => bridge.invoke("plugin:resources|close", { rid }),
    rgba: (rid) => bridge.invoke("plugin:image|rgba", { rid }),
  };
  const bare = {
    async setUp() {},
    small: () => fetch("ipc://localhost/echo", { method: "POST", body: "0123456789" }).then((r) => r.arrayBuffer()),
    // The custom scheme's floor for a call as the bridge makes it: a JSON body, the bridge's
    // three headers (which need a preflight), a JSON answer.
    smallWithHeaders: () => fetch("ipc://localhost/echo", bridgeShapedRequest("1234567890")).then((r) => r.json()),
    // The same call answered the bridge's way: the answer's kind read from its header, its
    // content type read, its JSON read (what the client's page script must read of an answer).
    smallByProtocol: () => fetch("ipc://localhost/call", bridgeShapedRequest("1234567890")).then((r) => {
      if (r.headers.get("Hlasivo-Response") !== "ok" || r.headers.get("Content-Type") !== "application/json")
        throw new Error("the call was not answered");
      return r.json();
    }),
    smallMessage: () => window.webkit.messageHandlers.bench.postMessage("0123456789"),
    // The message transport's floor: other ways to the program, each answered trivially.
    answered: (send) => new Promise((resolve) => {
      window.__benchAnswer = resolve;
      send();
    }),
    emit: (event, payload) =>
      fetch("ipc://localhost/deliver?ids=" + (event === "bench-fan" ? 100 : 1), { method: "POST", body: JSON.stringify(payload) }),
    upload: (bytes) => fetch("ipc://localhost/upload", { method: "POST", body: bytes }).then((r) => r.json()),
    blob: (n) => fetch("ipc://localhost/blob?n=" + n, { method: "POST" }).then((r) => r.arrayBuffer()),
  };
  // The Qt peer: its scheme handler has no request body (Qt 6.4), so the ten bytes of a small
  // call travel in the query, and events go through the web channel, answered as the bare
  // program answers them (by a script handing the payload to the listeners).
  let qtObject = null;
  const request = (url) => new Promise((resolve, reject) => {
    const r = new XMLHttpRequest();
    r.open("GET", url);
    r.responseType = "arraybuffer";
    r.onload = () => resolve(r.response);
    r.onerror = () => reject(new Error("no answer from " + url));
    r.send();
  });
  const qt = {
    async setUp() {},
    small: () => request("ipc://localhost/echo?0123456789"),
    smallMessage: () => qtObject.echo("0123456789"),
    emit: (event, payload) => qtObject.deliver(event === "bench-fan" ? 100 : 1, JSON.stringify(payload)),
    blob: (n) => request("ipc://localhost/blob?n=" + n),
    logo: () => request("hlasivo://localhost/logo.png"),
  };
  // The webview/webview peer: functions bound by the program, called with JSON arguments and
  // answered with JSON (its only way in, so it carries both small calls too). Bytes have no JSON
  // form: a result of bytes comes as base64 text that the page decodes; an argument of bytes
  // goes as base64 text made here or as the array of numbers of Array.from.
  const fromBase64 = Uint8Array.fromBase64 ? (text) => Uint8Array.fromBase64(text) : (text) => {
    const b = atob(text), n = b.length, a = new Uint8Array(n);
    for (let i = 0; i < n; i++) a[i] = b.charCodeAt(i);
    return a;
  };
  const toBase64 = Uint8Array.prototype.toBase64 ? (bytes) => bytes.toBase64() : (bytes) => {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 65536) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 65536));
    return btoa(binary);
  };
  const uploaded = (n, bytes) => {
    if (n !== bytes.length) throw new Error("upload of " + n + " bytes");
  };
  const webview = {
    async setUp() {},
    small: () => window.echo("0123456789"),
    smallMessage: () => window.echo("0123456789"),
    emit: (event, payload) => window.deliver(event === "bench-fan" ? 100 : 1, JSON.stringify(payload)),
    blob: (n) => window.blob(n).then(fromBase64),
    uploadBase64: (bytes) => window.uploadBase64(toBase64(bytes)).then((n) => uploaded(n, bytes)),
    uploadNumbers: (bytes) => window.upload(Array.from(bytes)).then((n) => uploaded(n, bytes)),
  };
  const adapter = () => (program === "client" ? client : program === "qt" ? qt : program === "webview" ? webview : bare);
  // The bare program's answers of bytes by script hand their base64 to this, as the client's
  // hand theirs to the bridge's decoder: the same function, for the document's life.
  const engineFromBase64 = typeof Uint8Array.fromBase64 === "function" ? Uint8Array.fromBase64 : null;
  window.__benchBytesFromBase64 = function (text) {
    let array;
    if (engineFromBase64) {
      const bytes = engineFromBase64.call(Uint8Array, text);
      const count = bytes.length;
      array = new Array(count);
      for (let i = 0; i < count; i++) array[i] = bytes[i];
      return array;
    }
    const binary = atob(text);
    const count = binary.length;
    array = new Array(count);
    for (let i = 0; i < count; i++) array[i] = binary.charCodeAt(i);
    return array;
  };
  // The bare program's delivery scripts call this with the listed ids, as the client's do.
  let bareEvent = "bench";
  window.__benchDispatch = function (data, ids) {
    for (let i = 0; i < ids.length; i++) {
      data.id = ids[i];
      const f = listeners[bareEvent];
      if (f) f(data);
    }
  };

  // Waits for `count` deliveries of `event` whose payload carries `mark`.
  function deliveries(event, count, mark) {
    return new Promise((resolve) => {
      let seen = 0;
      listeners[event] = (e) => {
        if (e.payload && e.payload.mark === mark && ++seen === count) resolve();
      };
    });
  }

  // An event of `data` emitted and delivered back to `count` listeners.
  let mark = 0;
  async function eventRoundTrip(p, event, data, count) {
    const m = ++mark;
    bareEvent = event;
    const delivered = deliveries(event, count, m);
    await Promise.all([p.emit(event, { mark: m, data }), delivered]);
  }

  // ---------------------------------------------------------------- cases

  function cases() {
    const p = adapter();
    const image = { width: 1024, height: 2560 };
    const rgba = new Uint8Array(image.width * image.height * 4);
    for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 7) & 255;
    let lastRid = Number(sessionStorage.getItem("bench-rid") || 0);
    let bytesJson = null;
    const event1m = records(MiB);
    const event10m = records(10 * MiB);
    const roundTrip = (event, data, count) => eventRoundTrip(p, event, data, count);
    const text1m = JSON.stringify(event1m);
    let base64 = "";
    if (doc === "msg" && program === "bare") {
      let binary = "";
      for (let i = 0; i < rgba.length; i += 65536) binary += String.fromCharCode.apply(null, rgba.subarray(i, i + 65536));
      base64 = btoa(binary);
    }
    // The engine alone, without either program: a 1 MiB payload read as a script literal (as
    // delivery scripts carry it) and by JSON.parse.
    const engine = [
      { name: "engine: 1 MiB payload as a script literal", runs: 10, warm: 1, run: () => (0, eval)("(" + text1m + ")") },
      { name: "engine: 1 MiB payload by JSON.parse", runs: 10, warm: 1, run: () => JSON.parse(text1m) },
      { name: "engine: a loop of 10^7 integer steps", runs: 10, warm: 1, run: () => {
          let x = 0;
          for (let i = 0; i < 1e7; i++) x = (x + i * 7) | 0;
          return x;
        } },
    ];
    if (doc === "scheme") {
      return [
        ...engine,
        { name: "small call, custom scheme", runs: 300, warm: 30, run: () => p.small() },
        ...(program === "bare" ? [{ name: "engine: small call with the bridge's headers, custom scheme", runs: 300, warm: 30,
          run: () => p.smallWithHeaders() }, { name: "engine: small call by the bridge's protocol, custom scheme", runs: 300, warm: 30,
          run: () => p.smallByProtocol() }] : []),
        // The client's engine and shell alone, without the bridge's page script: a request of
        // the bridge's shape by plain fetch, which the shell refuses (its callback id is no number).
        ...(program === "client" ? [{ name: "small call without the bridge's page script, custom scheme", runs: 300, warm: 30,
          run: () => fetch("ipc://localhost/plugin%3Aapp%7Cversion", bridgeShapedRequest("none")).then((r) => r.text()) }] : []),
        // Not in the webview/webview peer, which has no local origin of its own.
        ...(program === "webview" ? [] : [{ name: "logo from the local origin", runs: 30, warm: 3, run: async () => {
            const b = p.logo ? await p.logo() : await fetch("hlasivo://localhost/logo.png").then((r) => r.arrayBuffer());
            if (b.byteLength < 1000) throw new Error("logo of " + b.byteLength + " bytes");
          } }]),
        { name: "1 MiB event round trip", runs: 30, warm: 3, run: () => roundTrip("bench", event1m, 1) },
        { name: "emission to 100 listeners", runs: 50, warm: 5, run: () => roundTrip("bench-fan", null, 100) },
        { name: "10 MiB JSON argument and result", runs: 5, warm: 1, run: () => roundTrip("bench", event10m, 1) },
        // Not in the Qt peer, whose scheme handler cannot read a body.
        ...(program === "qt" ? [] : [{ name: "10 MiB binary argument", runs: 5, warm: 1, run: async () => {
            if (program === "bare") return p.upload(rgba);
            if (program === "webview") return p.uploadBase64(rgba);
            const rid = await p.newImage(rgba, image.width, image.height);
            if (lastRid) await p.closeImage(lastRid);
            lastRid = rid;
            sessionStorage.setItem("bench-rid", String(rid));
          } }]),
        // The webview/webview peer's other way for bytes: the array of numbers of Array.from.
        ...(program === "webview" ? [{ name: "webview: 10 MiB binary argument as an array of numbers", runs: 5, warm: 1,
          run: () => p.uploadNumbers(rgba) }] : []),
        // The floor of the bytes' JSON form: the body the bridge sends for them (their digits),
        // made once, uploaded as it is.
        ...(program === "bare" ? [{ name: "engine: upload of 10 MiB of bytes as their JSON text", runs: 5, warm: 1,
          run: () => p.upload(bytesJson || (bytesJson = new TextEncoder().encode('{"height":' + image.height + ',"rgba":[' +
            rgba.join(",") + '],"width":' + image.width + "}"))) }] : []),
        { name: "10 MiB binary result, custom scheme", runs: 5, warm: 1, run: async () => {
            const b = program === "client" ? await p.rgba(lastRid) : await p.blob(rgba.length);
            if (b.byteLength !== rgba.length) throw new Error("result of " + b.byteLength + " bytes");
          } },
      ];
    }
    return [
      { name: "small call, message transport", runs: 300, warm: 30, run: () => (program === "client" ? p.small() : p.smallMessage()) },
      ...(program === "bare" ? [
        // What a page's own engine needs to turn 10 MiB of bytes, read from base64 text as the
        // message transport's answer carries them, into the array of numbers the page receives.
        { name: "engine: 10 MiB of bytes from base64 text into an array of numbers", runs: 5, warm: 1, run: () => {
            // Made at its full length, as the client's answer makes it.
            const b = atob(base64), n = b.length, a = new Array(n);
            for (let i = 0; i < n; i++) a[i] = b.charCodeAt(i);
            if (a.length !== rgba.length) throw new Error("decoded " + a.length + " values");
          } },
        // The client's way for a long byte result on the message transport: a script whose
        // value is the bytes' base64, made into an array of numbers.
        { name: "engine: 10 MiB of bytes answered by a script as the client writes them", runs: 5, warm: 1, run: async () => {
            const a = await p.answered(() => window.webkit.messageHandlers.benchBytes.postMessage(rgba.length));
            if (a.length !== rgba.length) throw new Error("answered " + a.length + " values");
          } },
        { name: "engine: message answered by an evaluated script", runs: 300, warm: 30,
          run: () => p.answered(() => window.webkit.messageHandlers.benchEval.postMessage("0123456789")) },
        { name: "engine: isolated-world relay, answered by an evaluated script", runs: 300, warm: 30,
          run: () => p.answered(() => window.__benchRelay("0123456789", "e")) },
        { name: "engine: isolated-world relay, answered by a script of its own each time", runs: 300, warm: 30,
          run: () => p.answered(() => window.__benchRelay("0123456789", "u")) },
        { name: "engine: isolated-world relay, answered through the reply channel", runs: 300, warm: 30,
          run: () => p.answered(() => window.__benchRelay("0123456789", "r")) },
      ] : []),
      ...(program === "client" ? [{ name: "10 MiB binary result, message transport", runs: 5, warm: 1, run: async () => {
          const b = await p.rgba(lastRid);
          if (b.length !== rgba.length) throw new Error("result of " + b.length + " values");
        } }] : []),
    ];
  }

  // Every case of this document, in order; made once (they hold their payloads).
  let caseList = null;
  const allCases = () => caseList || (caseList = cases());

  async function runCase(c) {
    const times = [];
    for (let i = 0; i < c.warm + c.runs; i++) {
      const t0 = performance.now();
      await c.run();
      const t = performance.now() - t0;
      if (i >= c.warm) times.push(t);
    }
    return times;
  }

  // The whole document's cases, one after the other (a program alone on the machine).
  async function runAll(plan) {
    const samples = {};
    const errors = [];
    try {
      await adapter().setUp(plan);
      for (const c of allCases()) {
        if (plan.only && !new RegExp(plan.only).test(c.name)) continue;
        const times = await runCase(c);
        samples[c.name] = times;
        const sorted = [...times].sort((a, b) => a - b);
        await report({ name: "case", program, case: c.name, p50: sorted[Math.floor(sorted.length / 2)] });
      }
    } catch (error) {
      errors.push(errorText(error));
    }
    await report({ name: "results", program, doc, samples, errors });
    if (doc === "scheme" && !errors.length) location.assign("/msg.html");
  }

  // One burst of one case, on the runner's word, while the other programs wait (every program
  // open, taking turns).
  async function runBurst(burst) {
    const c = allCases().find((x) => x.name === burst.case);
    let samples = [], error = null;
    try {
      if (!c) throw new Error("no case " + burst.case);
      samples = await runCase({ ...c, runs: burst.runs, warm: burst.warm });
    } catch (e) {
      error = errorText(e);
    }
    await report({ name: "burst", program, doc, case: burst.case, pass: burst.pass, samples, error });
  }

  // The soak, on the runner's word: many calls of three kinds, one kind after the other, while
  // the runner reads the programs' memory before and after. A step ("warm" first, then "run")
  // gives each kind's count: small calls, 1 MiB event round trips, 10 MiB binary results.
  let soakSet = null;
  async function soakSetUp(p) {
    if (soakSet) return soakSet;
    await p.setUp({});
    const set = { event: records(MiB), size: 1024 * 2560 * 4, rid: 0 };
    if (program === "client") {
      const rgba = new Uint8Array(set.size);
      for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 7) & 255;
      set.rid = await p.newImage(rgba, 1024, 2560);
    }
    return (soakSet = set);
  }

  async function runSoak(soak) {
    const p = adapter();
    const parts = {};
    let error = null;
    const t0 = performance.now();
    try {
      const set = await soakSetUp(p);
      const kinds = {
        small: () => p.small(),
        events: () => eventRoundTrip(p, "bench", set.event, 1),
        results: async () => {
          const b = program === "client" ? await p.rgba(set.rid) : await p.blob(set.size);
          if ((b.byteLength ?? b.length) !== set.size) throw new Error("result of " + (b.byteLength ?? b.length) + " bytes");
        },
      };
      for (const [kind, call] of Object.entries(kinds)) {
        const count = soak[kind] || 0, started = performance.now();
        for (let i = 0; i < count; i++) await call();
        parts[kind] = { count, ms: performance.now() - started };
        await report({ name: "soak-part", program, step: soak.step, kind, ...parts[kind] });
      }
    } catch (e) {
      error = errorText(e);
    }
    await report({ name: "soak", program, step: soak.step, parts, ms: performance.now() - t0, error });
  }

  async function main() {
    const dcl = performance.timeOrigin + performance.now();
    if (program === "qt") qtObject = await window.__benchQt;
    await report({ name: "ready", program, doc, dcl, startedAt, isolated: window.crossOriginIsolated === true });
    // The runner measures memory first, then lets the cases go. The page waits for each next
    // plan meant for it, held by the service, so that it makes no requests while it waits.
    let planNo = -1;
    for (;;) {
      const plan = await fetch("/plan?after=" + planNo + "&for=" + program).then((r) => r.json());
      // Held for its longest without a new plan, the request answers the plan as it stands: one
      // already done (a long wait of the runner's, as after a soak) is not done again.
      if (plan.planNo === planNo) continue;
      planNo = plan.planNo;
      if (plan.go === doc) return runAll(plan);
      if (plan.burst && plan.burst.doc === doc) await runBurst(plan.burst);
      else if (plan.soak && plan.soak.doc === doc) await runSoak(plan.soak);
      else if (plan.navigate && plan.navigate.doc === doc) return location.assign(plan.navigate.to);
    }
  }
  document.addEventListener("DOMContentLoaded", () => main().catch((e) => report({ name: "results", program, doc, samples: {}, errors: [errorText(e)] })));
})();
