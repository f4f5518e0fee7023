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
  return { bridgeName, report, settle, forgedInvoke };
})();
