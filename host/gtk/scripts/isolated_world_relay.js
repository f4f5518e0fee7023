// The shell's end of the message transport, in an isolated world of the top-level document
// only: the script message handler exists in this world alone, so documents in frames and
// the page's own scripts cannot reach it except through the element handed over here.
// Each text goes on with the address of this document, read here, where no page script
// reaches: the shell judges a message by the document that posted it, never by the address
// the web view is heading to. URLs never hold a line feed, so one separates the two.
(function () {
  "use strict";
  if (window.top !== window) return;
  var handler = window.webkit.messageHandlers["__HLASIVO_HANDLER__"];
  var place = window.location;
  var mark = "__HLASIVO_MARK__";
  // Never in the document: only the page's end of the transport gets hold of it.
  var node = document.createElement("span");
  // A text comes as its number, a line feed and the text; the shell's answer goes back to the
  // page's end as the number, a line feed and the answer (empty when the shell answered by
  // script, or not at all).
  node.addEventListener(mark, function (event) {
    var line = event.detail;
    if (typeof line !== "string") return;
    var cut = line.indexOf("\n");
    if (cut < 0) return;
    var number = line.slice(0, cut + 1);
    handler.postMessage(place.href + "\n" + line.slice(cut + 1)).then(
      function (answer) {
        answerPage(number + (typeof answer === "string" ? answer : ""));
      },
      function () {
        answerPage(number);
      });
  });
  function answerPage(line) {
    node.dispatchEvent(new CustomEvent(mark + ":answer", { detail: line }));
  }
  // Once the page's end has taken the element (it cancels the event), no one else can.
  var given = false;
  function handOver() {
    if (given) return;
    given = !window.dispatchEvent(new MouseEvent(mark + ":node", { relatedTarget: node, cancelable: true }));
    if (given) window.removeEventListener(mark + ":ask", ask, true);
  }
  function ask(event) {
    event.stopImmediatePropagation();
    handOver();
  }
  // The page's end may run after this script: it then asks.
  window.addEventListener(mark + ":ask", ask, true);
  handOver();
})();
