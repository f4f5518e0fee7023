// Resize bands for a frameless window: the engine's own child windows cover the whole client
// area, so the top-level window's hit-testing never sees the pointer there. Four edges and four
// corners, fixed over the page inside a closed shadow root, each as wide as the sizing frame
// (bandX and bandY: physical pixels at the window's DPI, divided here by devicePixelRatio); a
// primary-button press in one asks the shell to start the system's sizing loop at that edge,
// posting the shell's prefix and the edge. The shell fills in the widths and the prefix (a
// script string) when it registers the script, and posts the widths again ("{prefix}bands:X,Y")
// when the window moves to a scale of another sizing frame.
(function () {
  "use strict";
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== "function") return;
  var post = webview.postMessage.bind(webview);
  var listen = webview.addEventListener.bind(webview);
  var bandX = __HLASIVO_band_x__, bandY = __HLASIVO_band_y__;
  var prefix = __HLASIVO_prefix__;
  // Edge, cursor, and the band's box: "x" and "y" stand for the band widths, 0 for the edge.
  var edges = [
    ["top", "n-resize", { top: 0, left: "x", right: "x", height: "y" }],
    ["bottom", "s-resize", { bottom: 0, left: "x", right: "x", height: "y" }],
    ["left", "w-resize", { left: 0, top: "y", bottom: "y", width: "x" }],
    ["right", "e-resize", { right: 0, top: "y", bottom: "y", width: "x" }],
    ["top-left", "nw-resize", { top: 0, left: 0, width: "x", height: "y" }],
    ["top-right", "ne-resize", { top: 0, right: 0, width: "x", height: "y" }],
    ["bottom-left", "sw-resize", { bottom: 0, left: 0, width: "x", height: "y" }],
    ["bottom-right", "se-resize", { bottom: 0, right: 0, width: "x", height: "y" }],
  ];
  var bands = [];
  function layout() {
    var ratio = window.devicePixelRatio || 1;
    var size = { x: bandX / ratio + "px", y: bandY / ratio + "px" };
    bands.forEach(function (band) {
      ["top", "right", "bottom", "left", "width", "height"].forEach(function (side) {
        var v = band.box[side];
        band.element.style[side] = v === undefined ? "auto" : v === 0 ? "0" : size[v];
      });
    });
  }
  function build() {
    var root = document.documentElement;
    if (!root) return false;
    var host = document.createElement("div");
    host.setAttribute("aria-hidden", "true");
    host.style.cssText = "all: initial; position: fixed; width: 0; height: 0; z-index: 2147483647";
    var shadow = host.attachShadow({ mode: "closed" });
    edges.forEach(function (edge) {
      var element = document.createElement("div");
      element.style.cssText = "position: fixed; z-index: 2147483647; background: transparent; touch-action: none";
      element.style.cursor = edge[1];
      element.addEventListener("pointerdown", function (event) {
        if (event.button !== 0 || !event.isPrimary) return;
        event.preventDefault();
        event.stopPropagation();
        post(prefix + edge[0]);
      }, true);
      shadow.appendChild(element);
      bands.push({ element: element, box: edge[2] });
    });
    layout();
    root.appendChild(host);
    window.addEventListener("resize", layout);
    return true;
  }
  // New widths from the shell; anything else posted to the page is not the bands'.
  listen("message", function (event) {
    var data = event.data, head = prefix + "bands:";
    if (typeof data !== "string" || data.slice(0, head.length) !== head) return;
    var widths = data.slice(head.length).split(",");
    var x = Number(widths[0]), y = Number(widths[1]);
    if (widths.length !== 2 || !(x >= 0 && x <= 256 && y >= 0 && y <= 256)) return;
    bandX = x;
    bandY = y;
    layout();
  });
  if (!build()) {
    var watcher = new MutationObserver(function () { if (build()) watcher.disconnect(); });
    watcher.observe(document, { childList: true });
  }
})();
