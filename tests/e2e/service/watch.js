// Replaces platform functions with ones that keep every text they are handed or give out,
// as a hostile page would, and can later say whether any of those texts is the invoke key.
// Loaded first, before any other script of the page.
function e2eWatchPlatform() {
  const apply = Reflect.apply;
  const construct = Reflect.construct;
  const kept = [];
  const seenBy = [];
  let current = "";
  const keep = (value, depth = 0) => {
    if (typeof value === "string") {
      if (value.length >= 18 && value.length < 1 << 20) {
        kept[kept.length] = value;
        seenBy[seenBy.length] = current;
      }
    } else if (value && typeof value === "object" && depth < 2) {
      let keys;
      try {
        keys = Reflect.ownKeys(value);
      } catch {
        return;
      }
      for (let i = 0; i < keys.length && i < 64; i++) {
        let v;
        try {
          const d = Reflect.getOwnPropertyDescriptor(value, keys[i]);
          v = d && d.value;
        } catch {}
        keep(v, depth + 1);
      }
    }
  };
  const restores = [];
  let hijacked = 0;
  const dataOf = Reflect.getOwnPropertyDescriptor(MessageEvent.prototype, "data").get;
  const portPost = MessagePort.prototype.postMessage;
  const replace = (object, name, make) => {
    const d = Reflect.getOwnPropertyDescriptor(object, name);
    const original = d.value || d.get;
    const replacement = make(original, String(name.description ?? name));
    Reflect.defineProperty(object, name, d.get ? { ...d, get: replacement } : { ...d, value: replacement });
    restores[restores.length] = () => Reflect.defineProperty(object, name, d);
  };
  // Methods: what they are called on, with, and what they answer.
  const method = (original, name) =>
    function (...args) {
      current = name;
      keep(this);
      for (let i = 0; i < args.length; i++) keep(args[i]);
      const result = apply(original, this, args);
      keep(result);
      return result;
    };

  replace(MessagePort.prototype, "postMessage", method);
  replace(EventTarget.prototype, "addEventListener", method);
  replace(EventTarget.prototype, "removeEventListener", method);
  replace(Event.prototype, "stopImmediatePropagation", method);
  replace(Array.prototype, "push", method);
  replace(Object, "freeze", method);
  replace(JSON, "stringify", method);
  replace(Function.prototype, "call", method);
  replace(Headers.prototype, "set", method);
  replace(Headers.prototype, "append", method);
  replace(Headers.prototype, "entries", method);
  replace(window, "fetch", method);
  // The way from the page's world to the shell's: events, their constructors and getters.
  replace(EventTarget.prototype, "dispatchEvent", method);
  replace(Event.prototype, "preventDefault", method);
  for (const name of ["CustomEvent", "MouseEvent", "Event", "MessageEvent"])
    replace(window, name, (original) => {
      const replacement = function (...args) {
        current = name;
        for (let i = 0; i < args.length; i++) keep(args[i]);
        return construct(original, args, new.target ?? original);
      };
      replacement.prototype = original.prototype;
      return replacement;
    });
  replace(CustomEvent.prototype, "detail", (original) =>
    function () {
      const detail = apply(original, this, []);
      current = "CustomEvent detail";
      keep(detail);
      return detail;
    });
  replace(MouseEvent.prototype, "relatedTarget", (original) =>
    function () {
      const target = apply(original, this, []);
      if (target) hijacked++;
      return target;
    });
  // Iterating a Headers object shows every header pair.
  replace(Headers.prototype, Symbol.iterator, (original) =>
    function () {
      const inner = apply(original, this, []);
      const next = inner.next;
      return {
        next() {
          const step = apply(next, inner, []);
          current = "Headers iterator";
          keep(step.value, 0);
          return step;
        },
        [Symbol.iterator]() {
          return this;
        },
      };
    });
  replace(window, "String", (original) => {
    const replacement = function String(...args) {
      current = "String";
      for (let i = 0; i < args.length; i++) keep(args[i]);
      const result = new.target ? construct(original, args, new.target) : apply(original, undefined, args);
      keep(result);
      return result;
    };
    replacement.prototype = original.prototype;
    for (const name of ["fromCharCode", "fromCodePoint", "raw"]) replacement[name] = original[name];
    return replacement;
  });
  // A port handed to the window in a message is swapped for one of the page's own, which
  // passes everything on after keeping it.
  replace(MessageEvent.prototype, "ports", (original) =>
    function () {
      const ports = apply(original, this, []);
      if (!ports || ports.length !== 1) return ports;
      const real = ports[0];
      hijacked++;
      const spy = new MessageChannel();
      spy.port1.onmessage = (event) => {
        const data = apply(dataOf, event, []);
        current = "a message port swapped in by the page";
        keep(data);
        apply(portPost, real, [data]);
      };
      return Object.freeze([spy.port2]);
    });
  replace(MessageEvent.prototype, "data", (original) =>
    function () {
      const data = apply(original, this, []);
      current = "MessageEvent data";
      keep(data);
      return data;
    });

  return {
    restore() {
      for (let i = restores.length - 1; i >= 0; i--) restores[i]();
    },
    // Everything kept that could be the key: a 20-character text, or the key field's value
    // inside a message text. Read after `restore`.
    candidates(keyField) {
      const out = new Set();
      const field = new RegExp('"' + keyField + '":"((?:[^"\\\\]|\\\\.){1,40})"', "g");
      for (const text of kept) {
        if (text.length === 20) out.add(text);
        for (const m of text.matchAll(field)) out.add(JSON.parse('"' + m[1] + '"'));
      }
      return [...out];
    },
    // The functions that were handed a text naming one of `words`.
    mentions(words) {
      const by = new Set();
      kept.forEach((text, i) => {
        if (words.some((w) => text.includes(w))) by.add(seenBy[i]);
      });
      return [...by];
    },
    count() {
      return kept.length;
    },
    // How often the page got hold of a port or an element handed over between the worlds.
    hijacked() {
      return hijacked;
    },
  };
}
