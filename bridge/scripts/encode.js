// Turns a payload into a content type and a body: binary data goes as it is, anything else
// as JSON text (Maps as objects, byte arrays as number arrays, objects with the
// serialization hook as what the hook returns).
//
// A byte array would cost one replacer call per byte, so the replacer puts a marker string in
// its place and the number list is written afterwards: by the typed array's own join for the
// message text, straight into the bytes of a request body for the custom protocol. The marker
// carries a random part of this document that page code never sees.
const typedArrayJoin = Object.getPrototypeOf(Uint8Array.prototype).join;
const typedArraySet = Object.getPrototypeOf(Uint8Array.prototype).set;
const typedArraySubarray = Object.getPrototypeOf(Uint8Array.prototype).subarray;
const textEncoder = new TextEncoder();
const textEncode = TextEncoder.prototype.encode;
const stringIndexOf = String.prototype.indexOf;
const stringSlice = String.prototype.slice;
const NativeUint8Array = Uint8Array;
const NativeArrayBuffer = ArrayBuffer;
const byteMarker = (function () {
  const words = window.crypto.getRandomValues(new Uint32Array(4));
  let text = '"\u0001hlasivo-bytes';
  for (let i = 0; i < words.length; i++) text += '-' + words[i].toString(36);
  return text + ':';
})();
const byteMarkerValue = byteMarker.slice(1);
// The marker as it stands in JSON text: the control character is written as an escape.
const byteMarkerText = stringify(byteMarkerValue).slice(0, -1);
const noByteArrays = Object.freeze([]);

function ipcReplacerWith(byteArrays) {
  return function (_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    } else if (value instanceof NativeUint8Array || value instanceof NativeArrayBuffer) {
      const index = byteArrays.length;
      byteArrays[index] = value instanceof NativeArrayBuffer ? new NativeUint8Array(value) : value;
      return byteMarkerValue + index;
    } else if (typeof value === 'object' && value !== null && __HLASIVO_ipc_key_hook__ in value) {
      return value[__HLASIVO_ipc_key_hook__]();
    }
    return value;
  };
}

// A payload of primitives, arrays and objects without a prototype of their own (neither Maps,
// byte arrays, dates nor class instances), with no serialization hook and no toJSON, is what
// the replacer would hand back as it is, so JSON.stringify alone writes it: the engine calls a
// replacer from native code for every value, which made a 1 MiB payload take 40 ms to encode
// instead of 16 ms with this look first. The look gives up at the first thing of any other
// kind, or past plainDepth levels (where a cycle also ends up), and the replacer writes the
// payload then.
const getPrototypeOf = Object.getPrototypeOf;
const isArray = Array.isArray;
const ObjectPrototype = Object.prototype;
const ArrayPrototype = Array.prototype;
const plainDepth = 100;

function isPlainData(value, depth) {
  if (typeof value !== 'object' || value === null) return true;
  if (depth > plainDepth) return false;
  const prototype = getPrototypeOf(value);
  const array = isArray(value);
  if (array ? prototype !== ArrayPrototype : prototype !== ObjectPrototype && prototype !== null) return false;
  if (typeof value.toJSON === 'function' || __HLASIVO_ipc_key_hook__ in value) return false;
  if (array) {
    const count = value.length;
    for (let i = 0; i < count; i++) {
      const element = value[i];
      if (typeof element === 'object' && element !== null && !isPlainData(element, depth + 1)) return false;
    }
    return true;
  }
  const keys = objectKeys(value);
  for (let i = 0; i < keys.length; i++) {
    const member = value[keys[i]];
    if (typeof member === 'object' && member !== null && !isPlainData(member, depth + 1)) return false;
  }
  return true;
}

// JSON.stringify with the replacer above; the text still holds a marker for each byte array.
function markedJson(value) {
  if (isPlainData(value, 0)) return { text: stringify(value), byteArrays: noByteArrays };
  const byteArrays = [];
  const text = stringify(value, ipcReplacerWith(byteArrays));
  return { text: text, byteArrays: byteArrays };
}

// Calls `piece(textFrom, textTo)` and `bytes(array)` in the order of the final text.
function forEachPart(marked, piece, bytes) {
  const text = marked.text;
  let from = 0;
  for (;;) {
    const at = call(stringIndexOf, text, byteMarkerText, from);
    if (at < 0) break;
    const digits = at + byteMarkerText.length;
    const end = call(stringIndexOf, text, '"', digits);
    piece(from, at);
    bytes(marked.byteArrays[+call(stringSlice, text, digits, end)]);
    from = end + 1;
  }
  piece(from, text.length);
}

// The JSON text, byte arrays written as [n,n,...].
function encodeJson(value) {
  const marked = markedJson(value);
  if (marked.byteArrays.length === 0 || marked.text === undefined) return marked.text;
  let out = '';
  forEachPart(marked,
    function (from, to) { out += call(stringSlice, marked.text, from, to); },
    function (array) { out += '[' + call(typedArrayJoin, array, ',') + ']'; });
  return out;
}

// Each byte as the body writes it after a comma (",d", ",dd" or ",ddd"), as the four bytes of
// a little-endian word, and that text's length: an element is then one word written where the
// last one's text ended, which the engine makes about twice as fast as working out its digits
// one by one. The word's bytes past the text are written over by what follows.
const byteWords = new Uint32Array(256);
const byteWordLengths = new NativeUint8Array(256);
for (let b = 0; b < 256; b++) {
  const text = ',' + b;
  let word = 0;
  for (let k = 0; k < text.length; k++) word |= text.charCodeAt(k) << (8 * k);
  byteWords[b] = word >>> 0;
  byteWordLengths[b] = text.length;
}
const NativeDataView = DataView;
const dataViewSetUint32 = DataView.prototype.setUint32;
const defineOwn = Object.defineProperty;
// Without a prototype, so that no member the page puts on Object.prototype (a "get") joins it.
const ownSetUint32 = Object.create(null);
ownSetUint32.value = dataViewSetUint32;
Object.freeze(ownSetUint32);

// The same JSON text as UTF-8 bytes, for a request body: byte arrays are written straight into
// the body as digits, with no text of them ever made.
function encodeJsonBytes(value) {
  const marked = markedJson(value);
  if (marked.byteArrays.length === 0 || marked.text === undefined) return marked.text;
  const pieces = [];
  let size = 0;
  forEachPart(marked,
    function (from, to) {
      const piece = call(textEncode, textEncoder, call(stringSlice, marked.text, from, to));
      pieces[pieces.length] = piece;
      size += piece.length;
    },
    function (array) {
      pieces[pieces.length] = array;
      size += 2 + 4 * array.length;
    });
  // Room for a last word's three bytes past the end.
  const buffer = new NativeArrayBuffer(size + 3);
  const out = new NativeUint8Array(buffer);
  // The view's own setUint32, taken at document start: one the page puts on the prototype is
  // never called.
  const words = new NativeDataView(buffer);
  defineOwn(words, 'setUint32', ownSetUint32);
  let at = 0;
  for (let p = 0; p < pieces.length; p++) {
    const piece = pieces[p];
    if (p % 2 === 0) {
      call(typedArraySet, out, piece, at);
      at += piece.length;
      continue;
    }
    const count = piece.length;
    if (count === 0) {
      out[at++] = 91; // [
      out[at++] = 93; // ]
      continue;
    }
    const start = at;
    for (let i = 0; i < count; i++) {
      const b = piece[i];
      words.setUint32(at, byteWords[b], true);
      at += byteWordLengths[b];
    }
    out[start] = 91; // the first element's comma becomes the "["
    out[at++] = 93; // ]
  }
  return call(typedArraySubarray, out, 0, at);
}

function encodeIpcBody(payload) {
  if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
    return { contentType: 'application/octet-stream', data: payload };
  }
  return { contentType: 'application/json', data: encodeJsonBytes(payload) };
}
