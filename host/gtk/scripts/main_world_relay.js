// The page end of the message transport, in the page's own world of the top-level document.
// `window.ipc.postMessage(text)` hands the text to a private message port whose other end
// lives in the shell's isolated world; the page's listeners never see the texts.
// The texts carry the invoke key, so every platform function used here is taken now, at
// document start, before any page script can replace it: methods, the getters of the
// hand-over event, and `call` itself. The queue has no prototype, so no setter a page puts
// on Array.prototype or Object.prototype sees what is queued.
(function () {
  "use strict";
  if (window.top !== window) return;
  var mark = "__HLASIVO_MARK__";
  var call = Function.prototype.call.bind(Function.prototype.call);
  var getter = function (prototype, name) {
    return Object.getOwnPropertyDescriptor(prototype, name).get;
  };
  var dataOf = getter(MessageEvent.prototype, "data");
  var sourceOf = getter(MessageEvent.prototype, "source");
  var portsOf = getter(MessageEvent.prototype, "ports");
  var postToPort = MessagePort.prototype.postMessage;
  var addEventListener = EventTarget.prototype.addEventListener;
  var removeEventListener = EventTarget.prototype.removeEventListener;
  var stop = Event.prototype.stopImmediatePropagation;
  var toText = String;
  var port = null;
  var queue = Object.create(null);
  var queued = 0;
  function take(event) {
    // Only the port that the isolated world posted to this very window, once.
    if (call(sourceOf, event) !== window || call(dataOf, event) !== mark) return;
    var ports = call(portsOf, event);
    if (!ports || ports.length !== 1) return;
    call(stop, event);
    call(removeEventListener, window, "message", take, true);
    port = ports[0];
    for (var i = 0; i < queued; i++) call(postToPort, port, queue[i]);
    queue = null;
  }
  // Registered before any page script: at the window it runs first and hides the hand-over.
  call(addEventListener, window, "message", take, true);
  function postMessage(text) {
    var message = typeof text === "string" ? text : toText(text);
    if (port) call(postToPort, port, message);
    else queue[queued++] = message;
  }
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: postMessage }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
