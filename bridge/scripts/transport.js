// The page end of both transports. The invoke key lives only in this closure: every
// platform function used while it is in flight is taken at document start, and no object
// that holds it is reachable from the page or read through anything the page can replace.
(function () {
  const bridge = window[__HLASIVO_bridge__];
  const invokeKey = __HLASIVO_invoke_key__;
  const osName = __HLASIVO_os_name__;
  const protocolScheme = __HLASIVO_protocol_scheme__;
  const fetchChannelCommand = __HLASIVO_fetch_command__;
  const callbackHeader = __HLASIVO_callback_header__;
  const errorHeader = __HLASIVO_error_header__;
  const missingOrigin = __HLASIVO_missing_origin__;
  const keyHeader = __HLASIVO_key_header__;
  const responseHeader = __HLASIVO_response_header__;
  const keyField = __HLASIVO_key_field__;

  // Bound now, while no page script has run: calling it later reads nothing the page can replace.
  const nativeFetch = window.fetch.bind(window);
  const headersGet = window.Headers.prototype.get;
  const lowerCase = String.prototype.toLowerCase;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const promiseThen = Promise.prototype.then;
  const objectKeys = Object.keys;
  const create = Object.create;
  const warn = console.warn.bind(console);
  // `call(f, self, ...args)`: f called on self. Reflect.apply keeps it several times faster in
  // the engine than Function.prototype.call bound to itself; the rest array it is handed is
  // made here, with own elements only.
  const apply = Reflect.apply;
  const call = function (f, self, ...args) {
    return apply(f, self, args);
  };

  __HLASIVO_encode__

  let customProtocolFailed = false;

  function ipcAddress(command) {
    const path = encodeURIComponent(command);
    return osName === 'windows' ? protocolScheme + '://ipc.localhost/' + path : 'ipc://localhost/' + path;
  }

  function copyOptions(options, blocked) {
    const copy = create(null);
    if (options && typeof options === 'object') {
      for (const key of objectKeys(options)) copy[key] = options[key];
    }
    if (blocked !== undefined) copy.customProtocolIpcBlocked = blocked;
    return copy;
  }

  // The message text is the whole call encoded as JSON. It is put together member by member
  // so that the invoke key never sits in an object that page code could be handed; the members'
  // names are written once, here. The key comes before the options and the arguments: the shell
  // reads a message's head (command, ids, key) first and decides on it before it reads the rest.
  const memberNames = ['cmd', 'callback', 'error', keyField, 'options', 'payload'];
  for (let i = 0; i < memberNames.length; i++) memberNames[i] = stringify(memberNames[i]) + ':';
  const blockedOptions = stringify({ customProtocolIpcBlocked: true });

  function sendByMessage(message) {
    const values = [
      stringify(message.cmd),
      stringify(message.callback),
      stringify(message.error),
      stringify(invokeKey),
      message.options == null && customProtocolFailed
        ? blockedOptions
        : encodeJson(copyOptions(message.options, customProtocolFailed)),
      encodeJson(message.payload),
    ];
    let text = '{';
    for (let i = 0; i < values.length; i++) {
      if (values[i] === undefined) continue;
      if (text.length > 1) text += ',';
      text += memberNames[i] + values[i];
    }
    const reply = window.ipc.postMessage(text + '}');
    // Where the engine has a reply channel, JSON answers come back through it as
    // "[callback id, value]"; the others (and every answer elsewhere) come by script.
    if (reply && typeof reply === 'object') call(promiseThen, reply, receiveReply);
  }

  function receiveReply(answer) {
    if (typeof answer !== 'string' || answer === '') return;
    const message = parse(answer);
    bridge.runCallback(message[0], message[1]);
  }

  // Header names as the engine is handed them, in lower case so that a later one replaces an
  // earlier one of any case, as Headers.set does.
  const callbackName = call(lowerCase, callbackHeader);
  const errorName = call(lowerCase, errorHeader);
  const keyName = call(lowerCase, keyHeader);

  function sendByProtocol(message) {
    const body = encodeIpcBody(message.payload);
    // The headers go to fetch as a record without a prototype: a Headers object would be
    // read through its iterator, which page code can replace.
    const headers = create(null);
    const extra = message.options && message.options.headers;
    if (extra && typeof extra === 'object') {
      for (const name of objectKeys(extra)) headers[call(lowerCase, name)] = extra[name];
    }
    headers['content-type'] = body.contentType;
    headers[callbackName] = '' + message.callback;
    headers[errorName] = '' + message.error;
    headers[keyName] = invokeKey;
    const init = create(null);
    init.method = 'POST';
    init.body = body.data;
    init.headers = headers;
    let target = message.error;
    nativeFetch(ipcAddress(message.cmd), init)
      .then(function (response) {
        const answer = response.headers;
        const ok = call(headersGet, answer, responseHeader) === 'ok';
        if (ok) target = message.callback;
        const type = (call(headersGet, answer, 'Content-Type') || '').split(',')[0];
        if (type === 'application/json') return response.json();
        if (type === 'text/plain') {
          // An engine that sends these requests without their Origin: this call and every
          // later one go by message instead.
          if (ok || response.status !== 500) return response.text();
          return call(promiseThen, response.text(), function (text) {
            if (text === missingOrigin) throw new Error(text);
            return text;
          });
        }
        return response.arrayBuffer();
      })
      .then(
        function (value) {
          bridge.runCallback(target, value);
        },
        function (reason) {
          warn('Hlasivo: the IPC custom protocol failed, the message transport is used from now on.', reason);
          customProtocolFailed = true;
          sendByMessage(message);
        });
  }

  function postMessage(message) {
    if (customProtocolFailed) {
      sendByMessage(message);
    } else {
      sendByProtocol(message);
    }
  }

  Object.defineProperty(bridge, 'postMessage', { value: postMessage });
  void fetchChannelCommand;
})();
