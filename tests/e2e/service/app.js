// The web app's stand-in: asks the service which plan to run and reports what the real
// engine and the real bridge did.
(async function () {
  const plan = await (await fetch("/plan", { cache: "no-store" })).json();
  const here = location.origin;
  const report = (name, data) => e2e.report(here, name, data);
  await report("loaded", { url: location.href, plan: plan.name, historyLength: history.length });
  const run = plans[plan.name];
  if (run) await run(plan, report);
})();

const plans = {
  idle: async () => {},

  // The page downloads a file of its own origin; or it sends the view to a page of the other
  // origin, which downloads one.
  download: async (plan, report) => {
    const link = document.createElement("a");
    link.href = "/download/" + plan.file;
    document.body.appendChild(link);
    link.click();
    await report("downloading", { file: plan.file });
  },
  "foreign-download": async (plan) => {
    location.href = plan.otherOrigin + "/other_download.html?file=" + encodeURIComponent(plan.file);
  },

  // At each of the user's clicks, the page shows a notification; a click on it is reported.
  notify: async (plan, report) => {
    let count = 0;
    document.addEventListener("click", () => {
      const n = ++count;
      const shown = new Notification("Zpráva " + n, { body: "Nová zpráva v kanálu " + n });
      shown.onclick = () => report("notification-clicked", { n, focused: document.hasFocus() });
      report("notified", { n, permission: Notification.permission });
    });
  },

  // At the user's click, the page takes the microphone (the shell's prompt answers) and measures
  // what it hears through WebAudio: the level, and the strongest frequency. Where the engine
  // has WebRTC, the same through a loopback call.
  voice: async (plan, report) => {
    await new Promise((resolve) => document.addEventListener("click", resolve, { once: true }));
    // What an analyser hears of `stream` (or, with none, of a 440 Hz oscillator: WebAudio's own).
    const hear = async (stream) => {
      const context = new AudioContext();
      await context.resume();
      const analyser = context.createAnalyser();
      analyser.fftSize = 4096;
      if (stream) {
        context.createMediaStreamSource(stream).connect(analyser);
      } else {
        const oscillator = context.createOscillator();
        oscillator.frequency.value = 440;
        oscillator.connect(analyser);
        oscillator.start();
      }
      // The engine renders only what reaches the destination: silenced on the way there.
      const mute = context.createGain();
      mute.gain.value = 0;
      analyser.connect(mute).connect(context.destination);
      await new Promise((r) => setTimeout(r, 1500));
      const wave = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(wave);
      const rms = Math.sqrt(wave.reduce((sum, v) => sum + v * v, 0) / wave.length);
      const spectrum = new Float32Array(analyser.frequencyBinCount);
      analyser.getFloatFrequencyData(spectrum);
      let peak = 0;
      for (let i = 1; i < spectrum.length; i++) if (spectrum[i] > spectrum[peak]) peak = i;
      const heard = { rms, peakHz: (peak * context.sampleRate) / analyser.fftSize, state: context.state, time: context.currentTime };
      await context.close();
      return heard;
    };
    const out = { rtc: typeof RTCPeerConnection };
    try {
      let stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      // The sound server's tone, as a user picks a microphone by its name (the other sources
      // are the sinks' monitors).
      const inputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === "audioinput");
      out.inputs = inputs.map((d) => d.label);
      const tone = inputs.find((d) => /sine/i.test(d.label));
      if (tone && stream.getAudioTracks()[0].label !== tone.label) {
        stream.getTracks().forEach((t) => t.stop());
        stream = await navigator.mediaDevices.getUserMedia({ audio: { deviceId: { exact: tone.deviceId } } });
      }
      out.microphone = stream.getAudioTracks()[0].label;
      const track = stream.getAudioTracks()[0];
      out.track = { readyState: track.readyState, muted: track.muted, enabled: track.enabled };
      out.oscillator = await hear(null);
      out.local = await hear(stream);
      if (typeof RTCPeerConnection === "function") {
        const a = new RTCPeerConnection(), b = new RTCPeerConnection();
        a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
        b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
        const received = new Promise((resolve) => (b.ontrack = (e) => resolve(e.streams[0] || new MediaStream([e.track]))));
        stream.getTracks().forEach((t) => a.addTrack(t, stream));
        await a.setLocalDescription(await a.createOffer());
        await b.setRemoteDescription(a.localDescription);
        await b.setLocalDescription(await b.createAnswer());
        await a.setRemoteDescription(b.localDescription);
        out.call = await hear(await received);
      }
    } catch (error) {
      out.error = String(error && error.name) + ": " + String(error && error.message);
    }
    await report("voice", out);
  },

  // At the user's click (the engine asks only then), the page asks to show notifications: the
  // shell's prompt, or the answer it keeps.
  permission: async (plan, report) => {
    await new Promise((resolve) => document.addEventListener("click", resolve, { once: true }));
    const asked = Date.now();
    const state = await Notification.requestPermission();
    await report("permission", { state, ms: Date.now() - asked });
  },

  // JSON nested deeper than the shell reads: refused like malformed JSON on both transports,
  // and the client goes on answering.
  "deep-json": async (plan, report) => {
    const bridge = window[e2e.bridgeName];
    const nested = (depth) => {
      let value = 1;
      for (let i = 0; i < depth; i++) value = [value];
      return value;
    };
    // The deepest value the page's own encoder still writes (it runs with a replacer).
    const replacer = (key, value) => (value instanceof Map ? Object.fromEntries(value) : value);
    let low = 1, high = 1 << 21;
    while (low + 1 < high) {
      const mid = Math.floor((low + high) / 2);
      try {
        JSON.stringify(nested(mid), replacer);
        low = mid;
      } catch {
        high = mid;
      }
    }
    let deepest = low;
    const emit = (payload) => e2e.settle(bridge.invoke("plugin:event|emit", { event: "e2e-deep", payload }), 15000);
    const next = () => e2e.settle(bridge.invoke("plugin:app|version"), 5000);
    // The arguments object is one level, so its payload may have 511 more.
    const atLimit = await emit(nested(511));
    // Where the encoder's own frames are larger than the probe's, step back until it writes.
    let byProtocol;
    for (let i = 0; i < 20; i++, deepest = Math.floor(deepest * 0.95)) {
      byProtocol = await emit(nested(deepest - 1));
      if (!(byProtocol.outcome === "rejected" && /call stack|recursion/i.test(byProtocol.error))) break;
    }
    const afterProtocol = await next();

    // The message transport (the custom protocol refused by the page's policy): the shell
    // reports what it cannot read to the console and does not answer it.
    const consoleErrors = [];
    const consoleError = console.error;
    console.error = (...args) => {
      consoleErrors.push(args.map(String).join(" ").slice(0, 300));
      consoleError.apply(console, args);
    };
    const meta = document.createElement("meta");
    meta.httpEquiv = "Content-Security-Policy";
    meta.content = "connect-src 'self' https://localhost:*";
    document.head.appendChild(meta);
    // Here the message's envelope is one more level around the arguments.
    const atLimitByMessage = await emit(nested(510));
    const byMessage = await e2e.settle(bridge.invoke("plugin:event|emit", { event: "e2e-deep", payload: nested(deepest - 1) }), 5000);
    const afterMessage = await next();
    // A text of the page's own making, far deeper than any encoder writes.
    const beforeRaw = consoleErrors.length;
    // The engine's reply channel answers it with an empty text, so that nothing waits on it.
    const rawReply = e2e.settle(window.ipc.postMessage("[".repeat(1000000)), 5000);
    for (let i = 0; i < 100 && consoleErrors.length === beforeRaw; i++) await new Promise((r) => setTimeout(r, 50));
    const raw = consoleErrors.slice(beforeRaw);
    const afterRaw = await next();
    console.error = consoleError;
    await report("deep-json", { deepest, atLimit, byProtocol, afterProtocol, atLimitByMessage, byMessage, afterMessage, consoleErrors, raw, afterRaw,
      rawReply: await rawReply });
  },

  // Events both ways, the real window's events, and a close veto.
  events: async (plan, report) => {
    const bridge = window[e2e.bridgeName];
    const listen = (event, target, fn) =>
      bridge.invoke("plugin:event|listen", { event, target, handler: bridge.transformCallback(fn) });
    const main = { kind: "Window", label: "main" };

    // Page → shell → page: an emission reaches the page's own listener.
    // The listener is registered (its promise settled) before the emission is sent: the two
    // calls run on the shell's workers, so an unawaited listen may lose the race.
    let heard;
    const echoed = new Promise((resolve) => (heard = resolve));
    await listen("e2e-ping", { kind: "Any" }, (e) => heard(e));
    await bridge.invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 1 } });
    const echo = await e2e.settle(echoed, 5000);
    await report("echo", { echo: echo.outcome === "resolved" ? { event: echo.value.event, payload: echo.value.payload } : echo });

    // The window system → the page: the size the window really got, in physical pixels.
    await listen("hlasivo://resize", main, (e) => report("resized", { payload: e.payload }));
    // A page that listens for close requests on its window keeps it open.
    const closeId = await listen("hlasivo://close-requested", main, async (e) => {
      await report("close-requested", { payload: e.payload });
      await bridge.invoke("plugin:event|unlisten", { event: "hlasivo://close-requested", eventId: closeId });
      await report("close-released", {});
    });
    // The tray's mute and deafen reach the page as events with no payload.
    for (const name of ["tray-mute-toggle", "tray-deafen-toggle"])
      await listen(name, { kind: "Any" }, (e) => report(name, { event: e.event, payload: e.payload }));
    await report("events-armed", {});
  },

  // Window commands and large results, step by step: the test checks the real window
  // between the steps and moves the plan's `step` on.
  commands: async (plan, report) => {
    const bridge = window[e2e.bridgeName];
    const call = (command, args) => e2e.settle(bridge.invoke(command, args), 5000);
    const step = async (n) => {
      for (let i = 0; i < 600; i++) {
        const next = await (await fetch("/plan", { cache: "no-store" })).json();
        if (next.name !== "commands" || next.step >= n) return;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      throw new Error(`step ${n} never came`);
    };
    const geometry = async () => ({
      isMaximized: await call("plugin:window|is_maximized"),
      isMinimized: await call("plugin:window|is_minimized"),
      innerSize: await call("plugin:window|inner_size"),
      outerPosition: await call("plugin:window|outer_position"),
    });

    await report("commands-ready", {});
    await step(1);
    await report("maximize", { maximize: await call("plugin:window|maximize") });
    await step(2);
    await report("maximized", await geometry());
    await step(3);
    await report("toggle", {
      unmaximize: await call("plugin:window|unmaximize"),
      toggle: await call("plugin:window|toggle_maximize"),
    });
    await step(4);
    await report("restored", await geometry());
    await step(5);
    await report("own-command", { ownToggle: await call("toggle_maximize_window") });
    await step(6);
    await report("minimize", { minimize: await call("plugin:window|minimize") });
    await step(7);
    await report("minimized", { isMinimized: await call("plugin:window|is_minimized"), unminimize: await call("plugin:window|unminimize") });

    // Large results. Identifiers chosen to need escaping in a script: quotes, backslashes,
    // line separators, markup and characters outside the basic plane.
    await step(8);
    const tricky = "'\"\\ \u2028\u2029 </script> 🎙️ ž\n\t";
    const ids = Array.from({ length: 120 }, (_, i) => `item-${i}-${tricky}-${"x".repeat(80 + (i % 7))}`);
    const made = await call("plugin:menu|new", { kind: "Menu", options: { items: ids.map((id) => ({ id, text: id.slice(0, 12) })) } });
    const expected = ids.map((id) => id);
    const compare = (outcome) => {
      if (outcome.outcome !== "resolved") return { outcome };
      const got = outcome.value.map((item) => item[1]);
      return { length: JSON.stringify(outcome.value).length, intact: JSON.stringify(got) === JSON.stringify(expected) };
    };
    const rid = made.outcome === "resolved" ? made.value[0] : null;
    const byProtocol = compare(await call("plugin:menu|items", { rid, kind: "Menu" }));
    // Bytes of every value, in an order of their own, taken from an offset into their buffer:
    // made into an image and read back.
    const width = 64, height = 48;
    const backing = new Uint8Array(width * height * 4 + 3);
    for (let i = 0; i < backing.length; i++) backing[i] = (i * 131 + 7) & 255;
    const rgba = backing.subarray(3);
    const bytesRoundTrip = async () => {
      const image = await call("plugin:image|new", { rgba, width, height });
      if (image.outcome !== "resolved") return { image };
      const back = await call("plugin:image|rgba", { rid: image.value });
      await call("plugin:resources|close", { rid: image.value });
      if (back.outcome !== "resolved") return { back };
      const got = new Uint8Array(back.value);
      return { length: got.length, intact: got.every((b, i) => b === rgba[i]) };
    };
    const bytesByProtocol = await bytesRoundTrip();

    // A page-created channel: a tray whose menu item carries an identifier far above what
    // travels inside a script; its activation reaches the page through the channel fetch.
    const bigId = "big-" + tricky + "y".repeat(9000);
    const messages = [];
    const handler = "__CHANNEL__:" + bridge.transformCallback((m) => {
      messages.push(m);
      report("channel-message", { index: m.index, end: !!m.end, intact: m.message === bigId, length: typeof m.message === "string" ? m.message.length : null });
    });
    const trayMenu = await call("plugin:menu|new", { kind: "Menu", options: { items: [{ id: bigId, text: "Large item", handler }] } });
    const tray = await call("plugin:tray|new", {
      options: { id: "e2e-large", tooltip: "large", menu: trayMenu.outcome === "resolved" ? [trayMenu.value[0], "Menu"] : null },
    });
    await report("large", { menu: made.outcome, byProtocol, bytes: bytesByProtocol, tray: tray.outcome, bigLength: bigId.length });

    // The custom protocol blocked for the whole document: results come over the message
    // transport, JSON ones through the engine's reply.
    await step(9);
    const meta = document.createElement("meta");
    meta.httpEquiv = "Content-Security-Policy";
    meta.content = "connect-src 'self' https://localhost:*";
    document.head.appendChild(meta);
    const byMessage = compare(await call("plugin:menu|items", { rid, kind: "Menu" }));
    await report("large-by-message", { byMessage, bytes: await bytesRoundTrip() });
  },

  // Opens a foreign page that starts a navigation to `to` and calls `command` meanwhile.
  swap: async (plan) => {
    const query = new URLSearchParams({ report: location.origin, to: plan.to, command: plan.command, span: String(plan.span ?? 1500) });
    location.href = plan.otherOrigin + "/swap.html?" + query;
  },

  // A menu of the page popped up as a context menu: first at a given place of the window,
  // then at the pointer. Choosing an item reaches the item's page channel.
  popup: async (plan, report) => {
    const bridge = window[e2e.bridgeName];
    const call = (command, args) => e2e.settle(bridge.invoke(command, args), 5000);
    const handler = "__CHANNEL__:" + bridge.transformCallback((m) => report("popup-chosen", { id: m.message }));
    const made = await call("plugin:menu|new", {
      kind: "Menu",
      options: { items: [{ id: "popup-first", text: "První položka", handler }, { id: "popup-second", text: "Druhá položka", handler }] },
    });
    const rid = made.outcome === "resolved" ? made.value[0] : null;
    await report("popup-ready", { made: made.outcome });
    await e2e.step(1);
    await report("popup-at", { popped: await call("plugin:menu|popup", { rid, kind: "Menu", window: "main", at: { Logical: { x: 120, y: 80 } } }) });
    await e2e.step(2);
    await report("popup-pointer", { popped: await call("plugin:menu|popup", { rid, kind: "Menu" }) });
  },

  // Load: 10 000 calls at once on each transport, each answered once with its own answer;
  // listeners registered and removed while the shell emits to the same event.
  load: async (plan, report) => {
    const bridge = window[e2e.bridgeName];
    const count = plan.count ?? 10000;
    // An answer for a call whose callbacks are gone (a second answer) shows as this warning.
    let strays = 0;
    const warn = console.warn;
    console.warn = function (...args) {
      if (typeof args[0] === "string" && args[0].includes("No callback is registered")) strays++;
      return warn.apply(this, args);
    };
    const burst = async () => {
      const started = Date.now();
      const outcomes = await Promise.all(
        Array.from({ length: count }, (_, i) =>
          bridge.invoke("plugin:path|join", { paths: ["load", String(i)] }).then((v) => (v === "load/" + i ? "ok" : "wrong:" + v), (e) => "error:" + e)));
      const wrong = outcomes.filter((o) => o !== "ok");
      return { answered: outcomes.length, right: outcomes.length - wrong.length, wrong: wrong.slice(0, 3), ms: Date.now() - started };
    };
    const byProtocol = await burst();
    await new Promise((resolve) => setTimeout(resolve, 500));
    const straysProtocol = strays;
    const meta = document.createElement("meta");
    meta.httpEquiv = "Content-Security-Policy";
    meta.content = "connect-src 'self' https://localhost:*";
    document.head.appendChild(meta);
    const byMessage = await burst();
    await new Promise((resolve) => setTimeout(resolve, 500));
    await report("load-invokes", { byProtocol, byMessage, strays: [straysProtocol, strays - straysProtocol] });

    // Listener churn: kept listeners hear every emission once; others come and go meanwhile.
    const event = "load-churn";
    const emissions = plan.emissions ?? 400;
    const kept = [new Map(), new Map()];
    const keptIds = [];
    for (const heard of kept)
      keptIds.push(await bridge.invoke("plugin:event|listen", {
        event, target: { kind: "Any" }, handler: bridge.transformCallback((e) => heard.set(e.payload.n, (heard.get(e.payload.n) || 0) + 1)),
      }));
    let trayHeard = 0;
    await bridge.invoke("plugin:event|listen", { event: "tray-mute-toggle", target: { kind: "Any" }, handler: bridge.transformCallback(() => trayHeard++) });
    await report("load-churn-armed", {});
    let churned = 0;
    let stop = false;
    const churn = async (name) => {
      while (!stop) {
        const id = await bridge.invoke("plugin:event|listen", { event: name, target: { kind: "Any" }, handler: bridge.transformCallback(() => {}) });
        await bridge.invoke("plugin:event|unlisten", { event: name, eventId: id });
        churned++;
      }
    };
    const churners = Array.from({ length: 8 }, (_, i) => churn(i % 2 ? "tray-mute-toggle" : event));
    const emits = [];
    for (let n = 0; n < emissions; n++) emits.push(bridge.invoke("plugin:event|emit", { event, payload: { n } }));
    const emitted = await Promise.all(emits.map((p) => p.then(() => "ok", (e) => "error:" + e)));
    await e2e.step(1);  // the tray's emissions run meanwhile
    // Delivery scripts run in order after the emissions are answered; give them a moment.
    for (let i = 0; i < 100 && kept.some((h) => h.size < emissions); i++) await new Promise((r) => setTimeout(r, 100));
    stop = true;
    await Promise.all(churners);
    const heardRight = kept.map((h) => [h.size, [...h.values()].filter((c) => c !== 1).length]);
    for (const id of keptIds) await bridge.invoke("plugin:event|unlisten", { event, eventId: id });
    await report("load-churn", {
      emitted: emitted.filter((e) => e === "ok").length,
      heard: heardRight,
      churned,
      trayHeard,
      after: await e2e.settle(bridge.invoke("plugin:app|version"), 5000),
    });
  },

  // The invoke key under a watch installed before anything else of the page runs.
  keys: async () => {
    location.href = "/keys.html";
  },

  // Leaves for another origin (the access table refuses it there).
  "other-origin": async (plan) => {
    location.href = plan.otherOrigin + "/other.html?report=" + encodeURIComponent(location.origin);
  },

  "foreign-load": async (plan) => {
    location.href =
      plan.otherOrigin + "/foreign_load.html?report=" + encodeURIComponent(location.origin) + "&megabytes=" + plan.megabytes;
  },

  bridge: async (plan, report) => {
    const bridge = window[e2e.bridgeName];
    const describe = (object) => {
      const out = {};
      for (const name of Object.getOwnPropertyNames(object)) {
        const d = Object.getOwnPropertyDescriptor(object, name);
        out[name] = { type: typeof d.value, writable: !!d.writable, enumerable: d.enumerable, configurable: d.configurable };
      }
      return out;
    };
    const members = bridge ? describe(bridge) : null;
    const flag = Object.getOwnPropertyDescriptor(window, "isHlasivo");
    const ipcDescriptor = Object.getOwnPropertyDescriptor(window, "ipc");
    await report("members", {
      members,
      metadata: bridge && bridge.metadata,
      plugins: bridge && bridge.plugins,
      envFlag: flag && { value: flag.value, writable: flag.writable, configurable: flag.configurable },
      ipc: ipcDescriptor && {
        writable: ipcDescriptor.writable,
        configurable: ipcDescriptor.configurable,
        frozen: Object.isFrozen(ipcDescriptor.value),
        postMessage: typeof ipcDescriptor.value.postMessage,
      },
      convertFileSrc: bridge && bridge.convertFileSrc("a b/c", "ipc"),
    });

    // The local asset origin, read across origins.
    try {
      const response = await fetch("hlasivo://localhost/logo.png");
      const bytes = await response.arrayBuffer();
      const digest = await crypto.subtle.digest("SHA-256", bytes);
      await report("logo", {
        status: response.status,
        type: response.headers.get("Content-Type"),
        allowOrigin: response.headers.get("Access-Control-Allow-Origin"),
        length: bytes.byteLength,
        sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
      });
    } catch (error) {
      await report("logo", { error: String(error) });
    }

    // Everything a page could watch while calls are made: none of it may see the key.
    const seen = { fetch: [], headerSets: 0, messages: 0 };
    const pageFetch = window.fetch;
    window.fetch = function (input, init) {
      seen.fetch.push(String(input));
      return pageFetch.call(this, input, init);
    };
    const headersSet = Headers.prototype.set;
    Headers.prototype.set = function (name, value) {
      seen.headerSets++;
      return headersSet.call(this, name, value);
    };
    window.addEventListener("message", () => seen.messages++, true);

    // Over the custom protocol: the access table's refusal of a program command comes back.
    const refusal = await e2e.settle(bridge.invoke("is_window_maximized"), 5000);
    const granted = await e2e.settle(bridge.invoke("plugin:app|version"), 5000);

    // A request with a wrong key is never answered.
    const wrongKey = await e2e.settle(e2e.forgedInvoke("plugin:app|version", "0123456789abcdefghij"), 2000);

    // The custom protocol refused by the engine (a policy of the page): the call goes again
    // by message, and so does every later one.
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.blockedURI));
    const meta = document.createElement("meta");
    meta.httpEquiv = "Content-Security-Policy";
    meta.content = "connect-src 'self' https://localhost:*";
    document.head.appendChild(meta);
    const byMessage = await e2e.settle(bridge.invoke("is_window_maximized"), 5000);
    const byMessageAgain = await e2e.settle(bridge.invoke("plugin:app|version"), 5000);

    window.fetch = pageFetch;
    Headers.prototype.set = headersSet;
    await report("invoke", {
      refusal,
      granted,
      wrongKey,
      byMessage,
      byMessageAgain,
      violations,
      seen: { ipcFetches: seen.fetch.filter((u) => u.startsWith("ipc:")).length, headerSets: seen.headerSets, messages: seen.messages },
    });

    // A cross-origin frame gets nothing of the shell.
    const frame = document.createElement("iframe");
    frame.src = plan.otherOrigin + "/frame.html?report=" + encodeURIComponent(location.origin);
    document.body.appendChild(frame);

    // Then to the local origin's start page, once the service names the next plan.
    for (let i = 0; i < 300; i++) {
      const next = await (await fetch("/plan", { cache: "no-store" })).json();
      if (next.name !== "bridge") {
        await report("navigating", { to: "hlasivo://localhost/" });
        location.href = "hlasivo://localhost/";
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  },
};
