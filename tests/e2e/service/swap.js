// A foreign top-level document that starts a navigation to a more trusted address and keeps
// calling the shell (by message) while the navigation is in flight. Every answer must be the
// one this document's own origin gets.
(async function () {
  const params = new URLSearchParams(location.search);
  const primary = params.get("report");
  const target = params.get("to");
  const command = params.get("command");
  const spanMs = Number(params.get("span") || 1500);
  const bridge = window[e2e.bridgeName];
  const nativeFetch = window.fetch.bind(window);
  const send = (name, data) =>
    nativeFetch(primary + "/report", { method: "POST", keepalive: true, body: JSON.stringify({ name, ...data }) }).catch(() => {});

  // Before leaving: the custom protocol is refused here, so the message transport is in use.
  const before = await e2e.settle(bridge.invoke(command, {}), 5000);
  await send("swap-before", { target, before });

  // Answers by kind, with the time the call was made; calls go on one after another (a new
  // one whenever one is answered, several at a time) until the document goes or time is up.
  const answers = [];
  let sent = 0;
  let flushed = 0;
  const flush = () => {
    if (answers.length === flushed) return;
    const batch = answers.slice(flushed);
    flushed = answers.length;
    send("swap-answers", { target, answers: batch });
  };
  const started = Date.now();
  const leaveAt = started;
  function one() {
    if (Date.now() - started > spanMs) return;
    const postedAt = Date.now();
    sent++;
    bridge.invoke(command, {}).then(
      (value) => answers.push({ postedAt, outcome: "resolved", value }),
      (error) => answers.push({ postedAt, outcome: "rejected", error: String(error) }))
      .then(one);
  }
  setInterval(flush, 50);
  window.addEventListener("pagehide", flush);
  await send("swap-leaving", { leaveAt, target });
  if (target === "back") history.back();
  else location.href = target;
  for (let i = 0; i < 8; i++) one();
  setTimeout(() => {
    flush();
    send("swap-done", { sent, answered: answers.length });
  }, spanMs + 200);
})();
