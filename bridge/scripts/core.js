// The bridge object's core: pattern, ipc, invoke, the callback registry, convertFileSrc,
// and the event dispatcher that delivery scripts call.
(function () {
  const bridge = window[__HLASIVO_bridge__];
  const osName = __HLASIVO_os_name__;
  const protocolScheme = __HLASIVO_protocol_scheme__;
  const define = function (name, value) {
    Object.defineProperty(bridge, name, { value: value, writable: false, enumerable: false, configurable: false });
  };

  __HLASIVO_freeze_prototype__

  function deepFreeze(object) {
    for (const key of Object.getOwnPropertyNames(object)) {
      const value = object[key];
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  define('pattern', deepFreeze({ pattern: 'brownfield' }));

  define('ipc', Object.freeze(function (message) {
    bridge.postMessage(message);
  }));

  const callbacks = new Map();

  // Callback ids are random, drawn from a pool that one getRandomValues call fills: a call
  // into the engine's crypto costs about a microsecond, and a call takes two ids.
  const apply = Reflect.apply;
  const crypto = window.crypto;
  const randomValues = crypto.getRandomValues;
  const idPool = new Uint32Array(64);
  let idsLeft = 0;

  function uid() {
    if (idsLeft === 0) {
      apply(randomValues, crypto, [idPool]);
      idsLeft = idPool.length;
    }
    return idPool[--idsLeft];
  }

  function transformCallback(callback, once) {
    // Ids are random: one that a live callback already holds is drawn again, or two callbacks
    // (a call's own result and error among them) would share it.
    let id = uid();
    while (callbacks.has(id)) id = uid();
    callbacks.set(id, function (data) {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn('[Hlasivo] No callback is registered for id ' + id + '. This can happen when the page ' +
        'was reloaded while the shell was still working on a call.');
    }
  }

  const queue = [];
  let waiting = false;

  function flushWhenReady() {
    if (bridge.ipc) {
      waiting = false;
      const calls = queue.splice(0, queue.length);
      for (let i = 0; i < calls.length; i++) calls[i]();
    } else {
      setTimeout(flushWhenReady, 50);
    }
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {};
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (result) {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback(function (reason) {
        reject(reason);
        unregisterCallback(callback);
      }, true);
      const send = function () {
        bridge.ipc({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
      };
      if (bridge.ipc) {
        send();
      } else {
        queue.push(send);
        if (!waiting) {
          waiting = true;
          flushWhenReady();
        }
      }
    });
  }

  // Long byte answers come by script as base64 text, which this turns into the array of
  // numbers that a page receives for bytes (made at its full length: one grown element by
  // element is copied again and again as it grows). The loop is here, in one function for the
  // document's life, which the engine compiles and optimizes once: written into each answer's
  // own script it was compiled afresh for every answer (ten million bytes took 15-17 ms there,
  // 10-11 ms here once warm). Engines that read base64 into bytes themselves build the array
  // about twice as fast from those bytes as from atob's text.
  const NativeArray = Array;
  const fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64 : null;
  const NativeUint8Array = Uint8Array;
  const atob = window.atob;
  function bytesFromBase64(text) {
    let array;
    if (fromBase64) {
      const bytes = apply(fromBase64, NativeUint8Array, [text]);
      const count = bytes.length;
      array = new NativeArray(count);
      for (let i = 0; i < count; i++) array[i] = bytes[i];
      return array;
    }
    const binary = apply(atob, window, [text]);
    const count = binary.length;
    array = new NativeArray(count);
    // The text's own method, looked up as the page's code would: one call through apply for
    // each of millions of characters would cost more than the whole answer.
    for (let i = 0; i < count; i++) array[i] = binary.charCodeAt(i);
    return array;
  }

  function convertFileSrc(filePath, protocol) {
    if (protocol === undefined) protocol = 'asset';
    const path = encodeURIComponent(filePath);
    return osName === 'windows'
      ? protocolScheme + '://' + protocol + '.localhost/' + path
      : protocol + '://localhost/' + path;
  }

  define('invoke', invoke);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('convertFileSrc', convertFileSrc);
  define('bytesFromBase64', bytesFromBase64);

  // Delivery scripts hand each event to the callbacks registered under the listed ids.
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: function (eventData, ids) {
      const store = window['__internal_unstable_listeners_object_id__'];
      const listeners = (store && store[eventData.event]) || Object.create(null);
      for (let i = 0; i < ids.length; i++) {
        const listener = listeners[ids[i]];
        if (listener) {
          eventData.id = ids[i];
          bridge.runCallback(listener.handlerId, eventData);
        }
      }
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
