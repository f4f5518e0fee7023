// The shell's end of the message transport, in an isolated world of the top-level document
// only: the script message handler exists in this world alone, so documents in frames and
// the page's own scripts cannot reach it except through the port handed over here.
(function () {
  "use strict";
  if (window.top !== window) return;
  var handler = window.webkit.messageHandlers["__HLASIVO_HANDLER__"];
  var channel = new MessageChannel();
  channel.port1.onmessage = function (event) {
    if (typeof event.data === "string") handler.postMessage(event.data);
  };
  window.postMessage("__HLASIVO_MARK__", "*", [channel.port2]);
})();
