// The shell's end of the message transport, in an isolated world of the top-level document
// only: the script message handler exists in this world alone, so documents in frames and
// the page's own scripts cannot reach it except through the port handed over here.
// Each text goes on with the address of this document, read here, where no page script
// reaches: the shell judges a message by the document that posted it, never by the address
// the web view is heading to.
(function () {
  "use strict";
  if (window.top !== window) return;
  var handler = window.webkit.messageHandlers["__HLASIVO_HANDLER__"];
  var place = window.location;
  var channel = new MessageChannel();
  channel.port1.onmessage = function (event) {
    if (typeof event.data === "string") handler.postMessage({ url: place.href, text: event.data });
  };
  window.postMessage("__HLASIVO_MARK__", "*", [channel.port2]);
})();
