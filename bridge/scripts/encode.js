// Turns a payload into a content type and a body: binary data goes as it is, anything else
// as JSON text (Maps as objects, byte arrays as number arrays, objects with the
// serialization hook as what the hook returns).
function ipcReplacer(_key, value) {
  if (value instanceof Map) {
    return Object.fromEntries(value.entries());
  } else if (value instanceof Uint8Array) {
    return Array.from(value);
  } else if (value instanceof ArrayBuffer) {
    return Array.from(new Uint8Array(value));
  } else if (typeof value === 'object' && value !== null && __HLASIVO_ipc_key_hook__ in value) {
    return value[__HLASIVO_ipc_key_hook__]();
  }
  return value;
}

function encodeIpcBody(payload) {
  if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
    return { contentType: 'application/octet-stream', data: payload };
  }
  return { contentType: 'application/json', data: stringify(payload, ipcReplacer) };
}
