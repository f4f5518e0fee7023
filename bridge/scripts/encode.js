// Turns a payload into a content type and a body: binary data goes as it is, anything else
// as JSON text (Maps as objects, byte arrays as number arrays, objects with the
// serialization hook as what the hook returns).
//
// A byte array would cost one replacer call per byte, so the replacer puts a marker string in
// its place and the number list is written afterwards, by the typed array's own join. The
// marker carries a random part of this document that page code never sees.
const typedArrayJoin = Object.getPrototypeOf(Uint8Array.prototype).join;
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

// JSON.stringify with the replacer above, byte arrays written as [n,n,...].
function encodeJson(value) {
  const byteArrays = [];
  const text = stringify(value, ipcReplacerWith(byteArrays));
  if (byteArrays.length === 0 || text === undefined) return text;
  let out = '';
  let from = 0;
  for (;;) {
    const at = call(stringIndexOf, text, byteMarkerText, from);
    if (at < 0) break;
    const digits = at + byteMarkerText.length;
    const end = call(stringIndexOf, text, '"', digits);
    const index = +call(stringSlice, text, digits, end);
    out += call(stringSlice, text, from, at) + '[' + call(typedArrayJoin, byteArrays[index], ',') + ']';
    from = end + 1;
  }
  return out + call(stringSlice, text, from);
}

function encodeIpcBody(payload) {
  if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
    return { contentType: 'application/octet-stream', data: payload };
  }
  return { contentType: 'application/json', data: encodeJson(payload) };
}
