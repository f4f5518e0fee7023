// The page end of the message transport: `window.ipc.postMessage(text)` hands the text to
// the engine's host-message channel, which tags it with the posting document's address.
// The shell runs it in the top-level document only, before any other start-up script.
(function () {
  "use strict";
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var post = webview.postMessage.bind(webview);
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: function (text) { post(String(text)); } }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
