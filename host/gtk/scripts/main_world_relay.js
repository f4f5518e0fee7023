// The page end of the message transport, in the page's own world of the top-level document.
// `window.ipc.postMessage(text)` hands the text, in an event dispatched on a private element,
// to the shell's isolated world, which listens on that element; the page never holds the
// element, so neither its listeners nor its scripts see the texts. The dispatch is
// synchronous: a text reaches the shell's world within the call, with no message hop between
// the worlds. It answers a promise of the shell's reply to the text, which the isolated world
// hands back by another event on the element ("" when the shell answered by script).
// The isolated world hands the element over at document start, before any page script runs,
// as the related target of an event on the window; each side asks for or makes the hand-over
// when its script runs, so either may run first.
// The texts carry the invoke key, so every platform function used here is taken now, at
// document start, before any page script can replace it: methods, constructors, the getters
// of the hand-over event, and `call` itself. The queue and the events' init records have no
// prototype, so no setter or getter a page puts on Object.prototype sees what they hold.
(function () {
  "use strict";
  if (window.top !== window) return;
  var mark = "__HLASIVO_MARK__";
  // `call(f, self, ...args)`: f called on self, through Reflect.apply (several times faster in
  // the engine than Function.prototype.call bound to itself), with an array made here.
  var apply = Reflect.apply;
  var call = function (f, self, ...args) {
    return apply(f, self, args);
  };
  var relatedTargetOf = Object.getOwnPropertyDescriptor(MouseEvent.prototype, "relatedTarget").get;
  var addEventListener = EventTarget.prototype.addEventListener;
  var removeEventListener = EventTarget.prototype.removeEventListener;
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  var stop = Event.prototype.stopImmediatePropagation;
  var preventDefault = Event.prototype.preventDefault;
  var NativeEvent = Event;
  var NativeCustomEvent = CustomEvent;
  var NativePromise = Promise;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  var indexOf = String.prototype.indexOf;
  var slice = String.prototype.slice;
  var create = Object.create;
  var toText = String;
  var node = null;
  var queue = create(null);
  var queued = 0;
  // The replies awaited, by the number of their text.
  var waiting = create(null);
  var sent = 0;
  function send(message) {
    var init = create(null);
    init.detail = message;
    call(dispatchEvent, node, new NativeCustomEvent(mark, init));
  }
  function take(event) {
    var target = call(relatedTargetOf, event);
    if (node || !target) return;
    call(stop, event);
    call(preventDefault, event);
    call(removeEventListener, window, mark + ":node", take, true);
    node = target;
    call(addEventListener, node, mark + ":answer", answered);
    for (var i = 0; i < queued; i++) send(queue[i]);
    queue = null;
  }
  // Registered before any page script runs, so nothing of the page can be called first.
  call(addEventListener, window, mark + ":node", take, true);
  // In case the isolated world's script ran first: it answers this with the hand-over.
  call(dispatchEvent, window, new NativeEvent(mark + ":ask"));
  function answered(event) {
    var line = call(detailOf, event);
    if (typeof line !== "string") return;
    var cut = call(indexOf, line, "\n");
    var number = call(slice, line, 0, cut);
    var resolve = waiting[number];
    if (!resolve) return;
    delete waiting[number];
    resolve(call(slice, line, cut + 1));
  }
  function postMessage(text) {
    var number = toText(++sent);
    var line = number + "\n" + (typeof text === "string" ? text : toText(text));
    var reply = new NativePromise(function (resolve) {
      waiting[number] = resolve;
    });
    if (node) send(line);
    else queue[queued++] = line;
    return reply;
  }
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: postMessage }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
