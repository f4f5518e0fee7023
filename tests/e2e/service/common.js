// Shared by the test pages: reporting to the primary test service and small helpers.
window.e2e = (function () {
  const bridgeName = "__HLASIVO_INTERNALS__";
  const nativeFetch = window.fetch.bind(window);
  async function report(origin, name, data) {
    await nativeFetch(origin + "/report", { method: "POST", body: JSON.stringify({ name, ...data }) });
  }
  function settle(promise, ms) {
    return Promise.race([
      promise.then((value) => ({ outcome: "resolved", value }), (error) => ({ outcome: "rejected", error: String(error && error.message ? error.message : error) })),
      new Promise((resolve) => setTimeout(() => resolve({ outcome: "pending" }), ms)),
    ]);
  }
  // A request on the custom protocol made by hand, with a key of our choosing.
  function forgedInvoke(command, key) {
    return nativeFetch("ipc://localhost/" + encodeURIComponent(command), {
      method: "POST",
      headers: { "Content-Type": "application/json", "Hlasivo-Callback": "1", "Hlasivo-Error": "2", "Hlasivo-Invoke-Key": key },
      body: "{}",
    }).then((r) => ({ status: r.status }));
  }
  // A message-transport call made by hand, with a key of our choosing.
  function forgedMessage(bridge, command, key) {
    return new Promise((resolve, reject) => {
      const callback = bridge.transformCallback(resolve, true);
      const error = bridge.transformCallback(reject, true);
      window.ipc.postMessage(JSON.stringify({ cmd: command, callback, error, payload: {}, options: {}, __invokeKey: key }));
    });
  }
  // Waits until the test moves the plan's `step` to `n` (or changes the plan).
  async function step(n) {
    for (let i = 0; i < 1200; i++) {
      const plan = await (await nativeFetch("/plan", { cache: "no-store" })).json();
      if (!(plan.step < n)) return plan;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`step ${n} never came`);
  }
  return { bridgeName, report, settle, forgedInvoke, forgedMessage, step };
})();
