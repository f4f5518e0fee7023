// The page end of the message transport, in the page's own world of the top-level document.
// `window.ipc.postMessage(text)` hands the text to a private message port whose other end
// lives in the shell's isolated world; the page's listeners never see the texts.
(function () {
  "use strict";
  if (window.top !== window) return;
  var mark = "__HLASIVO_MARK__";
  var port = null;
  var queue = [];
  var removeEventListener = EventTarget.prototype.removeEventListener;
  var stop = Event.prototype.stopImmediatePropagation;
  function take(event) {
    // Only the port that the isolated world posted to this very window, once.
    if (event.source !== window || event.data !== mark || !event.ports || event.ports.length !== 1) return;
    stop.call(event);
    removeEventListener.call(window, "message", take, true);
    port = event.ports[0];
    var pending = queue;
    queue = null;
    for (var i = 0; i < pending.length; i++) port.postMessage(pending[i]);
  }
  // Registered before any page script: at the window it runs first and hides the hand-over.
  window.addEventListener("message", take, true);
  function postMessage(text) {
    var message = String(text);
    if (port) port.postMessage(message);
    else queue.push(message);
  }
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: postMessage }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
