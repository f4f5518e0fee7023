// The Windows client's page scripts in a real Chromium: the bridge as the core renders it for
// WebView2 (host-suffix addresses, system name "windows", the chrome.webview message transport
// through the window.ipc relay) and the resize bands, run in headless Chromium against the real
// core (hlasivo_page_host: the application, bridge and command families on the in-memory
// backend named as Windows). The DevTools protocol plays the engine's part:
//
//   - the start-up scripts go to every new document of every frame
//     (Page.addScriptToEvaluateOnNewDocument, as AddScriptToExecuteOnDocumentCreated), each in
//     the guard the Windows backend wraps it in; the relay and the bands as the Windows client
//     registered them (the stand-in run's recording), the bridge's from the page host, with its
//     own key;
//   - http://ipc.localhost/* and http://hlasivo.localhost/* are intercepted (the Fetch domain,
//     as WebResourceRequested) and answered by the core through the page host;
//   - chrome.webview.postMessage is a binding (Runtime.addBinding) whose calls reach the core's
//     message transport tagged with the posting frame's address (as WebMessageReceived's Source);
//   - the scripts the core evaluates run in the top-level document (Runtime.evaluate, as
//     ExecuteScript).
// The service page comes from a local HTTPS server with a throw-away certificate, reached at the
// service host's own address (host resolver rules; the certificate trusted by its key only).
//
//   node chromium_page.mjs --host=PAGE_HOST --scripts=RECORDING --chromium=PATH --source=DIR
//
// Without the page host or the Chromium (an empty or missing path) it says why and ends with
// status 77, which ctest reports as skipped; without the recording it fails.
import { spawn, execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { DevTools, within } from '../win32/devtools_pipe.mjs';

const args = Object.fromEntries(
  process.argv.slice(2).map((arg) => {
    const [, name, value] = /^--([^=]+)=(.*)$/s.exec(arg) || [null, arg, ''];
    return [name, value.endsWith('-NOTFOUND') ? '' : value]; // CMake's name for a program not found
  }),
);
if (!args.scripts || !args.source) {
  console.error('usage: chromium_page.mjs --host=PAGE_HOST --scripts=RECORDING --chromium=PATH --source=DIR');
  process.exit(2);
}
for (const [what, path, why] of [
  ['native page host', args.host, 'build the Linux debug build and configure win64 with -DHLASIVO_NATIVE_PAGE_HOST (scripts/test.sh does)'],
  ['Chromium', args.chromium, "install Debian's chromium (scripts/install-deps.sh does)"],
]) {
  if (!path || !existsSync(path)) {
    console.log(`# skipped: no ${what}${path ? ` at ${path}` : ''}; ${why}`);
    process.exit(77);
  }
}
if (!existsSync(args.scripts)) {
  console.log(`not ok - the start-up scripts the stand-in run recorded: ${args.scripts} is missing (win32.standin writes it)`);
  process.exit(1);
}

let passed = 0;
let failed = 0;
function check(ok, name, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok - ${name}`);
  } else {
    failed++;
    console.log(`not ok - ${name}${detail ? `: ${String(detail).slice(0, 1500)}` : ''}`);
  }
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(predicate, ms, step = 50) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await predicate();
    if (value) return value;
    await sleep(step);
  }
  return predicate();
}

// ---------------------------------------------------------------- the Windows client's own scripts

const guard = (source) => `if (window.top === window) {\n${source}\n}\n`;
const recorded = JSON.parse(readFileSync(args.scripts, 'utf8')).scripts;
const relay = recorded.find((s) => s.includes('Object.defineProperty(window, "ipc"'));
const bands = recorded.find((s) => s.includes('n-resize'));
if (!relay || !bands) {
  console.log(`not ok - the recording holds the window.ipc relay and the resize bands: ${recorded.length} scripts`);
  process.exit(1);
}
const bandMatch = /var bandX = ([\d.]+), bandY = ([\d.]+);/.exec(bands);
const prefixMatch = /var prefix = ("[^"]*");/.exec(bands);
check(bandMatch && prefixMatch, 'the recorded resize bands carry their widths and message prefix', bands.slice(0, 600));
const bandX = Number(bandMatch?.[1]);
const bandY = Number(bandMatch?.[2]);
const resizePrefix = prefixMatch ? JSON.parse(prefixMatch[1]) : '';

// ---------------------------------------------------------------- the page host

class PageHost {
  constructor(path) {
    this.child = spawn(path, ['--resize-prefix', resizePrefix], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.waiting = new Map();
    this.nextId = 1;
    this.evaluated = []; // { script, document, url }
    this.resizes = []; // edges
    this.ignored = [];
    this.requests = []; // { url, method, headers, frame, answer }
    this.onEvaluate = () => {};
    this.stderr = '';
    this.child.stderr.on('data', (chunk) => (this.stderr = (this.stderr + chunk).slice(-4000)));
    this.init = new Promise((resolve) => (this.gotInit = resolve));
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const message = JSON.parse(line);
      if (message.op === 'init') this.gotInit(message);
      if (message.op === 'response' && this.waiting.has(message.id)) {
        this.waiting.get(message.id)(message);
        this.waiting.delete(message.id);
      }
      if (message.op === 'evaluate') {
        this.evaluated.push(message);
        this.onEvaluate(message);
      }
      if (message.op === 'resize') this.resizes.push(message.edge);
      if (message.op === 'ignored') this.ignored.push(message.reason);
    });
  }
  send(message) {
    this.child.stdin.write(JSON.stringify(message) + '\n');
  }
  request(request) {
    const id = this.nextId++;
    const answer = new Promise((resolve) => this.waiting.set(id, resolve));
    this.send({ op: 'request', id, ...request });
    return within(answer, 10000, `the core's answer to ${request.url}`);
  }
  async stop() {
    const exited = new Promise((resolve) => (this.child.exitCode === null ? this.child.once('exit', resolve) : resolve()));
    try {
      this.send({ op: 'quit' });
      this.child.stdin.end();
    } catch {}
    await within(exited, 5000, 'the page host ending').catch(() => this.child.kill('SIGKILL'));
  }
}

// ---------------------------------------------------------------- the service

function throwAwayCertificate(folder, names) {
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  execFileSync(
    'openssl',
    ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
     '-days', '2', '-subj', `/CN=${names[0]}`, '-addext', `subjectAltName=${names.map((n) => `DNS:${n}`).join(',')}`],
    { stdio: 'ignore' },
  );
  const pem = readFileSync(cert, 'utf8');
  const spki = new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
  return { key: readFileSync(key, 'utf8'), cert: pem, spki: createHash('sha256').update(spki).digest('base64') };
}

const frameHost = 'frames.example';

function servicePages(serviceHost) {
  return {
    [`${serviceHost}/app`]: `<!doctype html><html lang="cs"><title>Hlasivo</title>
      <body style="margin:0"><p>the service's app</p>
      <iframe id="cross" src="https://${frameHost}/frame" style="width:300px;height:150px;border:0"></iframe></body></html>`,
    [`${frameHost}/frame`]: '<!doctype html><title>frame</title><p>a frame of another site</p>',
  };
}

// ---------------------------------------------------------------- the run

const bindingName = '__hlasivoTestPost';
const deliverName = '__hlasivoTestWebMessage';
// What the engine gives every document, in every frame, before anything else: chrome.webview
// with its postMessage, here the binding that tells the message's text to the test, and its
// "message" event, which the test raises for what the shell posts to the page
// (PostWebMessageAsString).
const webviewShim = `(function () {
  const post = window[${JSON.stringify(bindingName)}];
  const listeners = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(text) { post(String(text)); },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
    removeEventListener(type, listener) {
      const at = listeners.indexOf(listener);
      if (at >= 0) listeners.splice(at, 1);
    },
  };
  Object.defineProperty(window, ${JSON.stringify(deliverName)}, {
    value(text) { for (const listener of listeners.slice()) listener({ data: text, source: window.chrome.webview }); },
  });
})();`;

const host = new PageHost(args.host);
const profile = mkdtempSync(join(tmpdir(), 'hlasivo-chromium-page-'));
let browser;
let server;
try {
  const init = await within(host.init, 10000, 'the page host starting').catch((error) => {
    throw new Error(`${error.message}\n${host.stderr}`);
  });
  const key = (/const invokeKey = "([^"]{20})";/.exec(init.scripts.join('\n')) || [])[1];
  const bridgeName = init.bridge;
  const serviceHost = init.serviceHost;
  const service = `https://${serviceHost}`;
  const [serviceName, servicePort = '443'] = serviceHost.split(':');
  check(key && init.schemes.includes('ipc') && init.schemes.includes('hlasivo'), 'the page host gives the start-up scripts, with its key, and the two schemes', JSON.stringify(init.schemes));
  check(
    init.scripts.some((s) => s.includes('"windows"')) && init.scripts.some((s) => s.includes("'://ipc.localhost/'")),
    'the bridge is rendered for Windows: its system name and host-suffix addresses',
  );
  const startScripts = [webviewShim, guard(relay), bands, ...init.scripts.map(guard)];
  check(
    relay.startsWith('if (window.top === window) {\n') && bands.startsWith('if (window.top === window) {\n'),
    'the recorded relay and bands are guarded as the Windows backend registers them',
  );
  // The recording's relay and bands are registered as they are (already guarded).
  startScripts[1] = relay;

  const certificate = throwAwayCertificate(profile, [serviceName, frameHost]);
  const pages = servicePages(serviceHost);
  server = createServer({ key: certificate.key, cert: certificate.cert }, (request, response) => {
    const name = String(request.headers.host || '').replace(/:443$/, '');
    const body = pages[`${name}${new URL(request.url, 'https://x').pathname}`];
    response.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(body || '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;

  browser = spawn(
    args.chromium,
    [
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--no-default-browser-check',
      '--remote-debugging-pipe',
      `--user-data-dir=${join(profile, 'chromium')}`,
      `--host-resolver-rules=MAP ${serviceName}:${servicePort} 127.0.0.1:${port}, MAP ${frameHost}:443 127.0.0.1:${port}`,
      `--ignore-certificate-errors-spki-list=${certificate.spki}`,
      '--site-per-process',
      'about:blank',
    ],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] },
  );
  let browserErrors = '';
  browser.stdio[2].on('data', (chunk) => (browserErrors = (browserErrors + chunk).slice(-4000)));
  const devtools = new DevTools(browser);

  const frameUrls = new Map(); // frame id → its document's address
  const contexts = new Map(); // `${session}/${context id}` → frame id, the documents alive
  let mainSession;
  let mainFrame;
  let mainDocuments = 0; // top-level documents committed
  let breakNextCall = false; // the next ipc call fails at the network level
  let stripOriginNextCall = false; // the next ipc call reaches the core without its Origin
  const posted = []; // { text, source }

  const prepare = async (sessionId) => {
    await devtools.send('Page.enable', {}, sessionId);
    await devtools.send('Runtime.enable', {}, sessionId);
    await devtools.send('DOM.enable', {}, sessionId);
    await devtools.send('CSS.enable', {}, sessionId);
    await devtools.send('Runtime.addBinding', { name: bindingName }, sessionId);
    await devtools.send(
      'Fetch.enable',
      { patterns: [{ urlPattern: 'http://ipc.localhost/*' }, { urlPattern: 'http://hlasivo.localhost/*' }] },
      sessionId,
    );
    for (const source of startScripts) await devtools.send('Page.addScriptToEvaluateOnNewDocument', { source }, sessionId);
    await devtools.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true }, sessionId);
  };

  const sourceOf = async (sessionId, contextId) => {
    const frame = contexts.get(`${sessionId}/${contextId}`);
    if (frame && frameUrls.has(frame)) return frameUrls.get(frame);
    const { frameTree } = await devtools.send('Page.getFrameTree', {}, sessionId);
    return frameTree.frame.url;
  };

  const answerRequest = async (sessionId, params) => {
    const { requestId, request } = params;
    const headers = Object.entries(request.headers || {});
    let body = '';
    if (request.postDataEntries) body = request.postDataEntries.map((e) => Buffer.from(e.bytes || '', 'base64')).reduce((a, b) => Buffer.concat([a, b]), Buffer.alloc(0)).toString('base64');
    else if (request.postData) body = Buffer.from(request.postData, 'utf8').toString('base64');
    const record = { url: request.url, method: request.method, headers, frame: params.frameId, body };
    host.requests.push(record);
    if (breakNextCall && request.method === 'POST' && request.url.startsWith('http://ipc.localhost/')) {
      breakNextCall = false;
      record.answer = { broken: true };
      await devtools.send('Fetch.failRequest', { requestId, errorReason: 'ConnectionRefused' }, sessionId);
      return;
    }
    let sent = headers;
    if (stripOriginNextCall && request.method === 'POST' && request.url.startsWith('http://ipc.localhost/')) {
      stripOriginNextCall = false;
      sent = headers.filter(([name]) => name.toLowerCase() !== 'origin');
      record.originStripped = true;
    }
    const answer = await host.request({ url: request.url, method: request.method, headers: sent, body });
    record.answer = answer;
    if (answer.notOurs) {
      await devtools.send('Fetch.continueRequest', { requestId }, sessionId);
    } else if (answer.failed) {
      // As the Windows backend answers a request whose responder was dropped.
      await devtools.send('Fetch.fulfillRequest', { requestId, responseCode: 500, responseHeaders: [], body: '' }, sessionId);
    } else {
      await devtools.send(
        'Fetch.fulfillRequest',
        {
          requestId,
          responseCode: answer.status,
          responseHeaders: answer.headers.map(([name, value]) => ({ name, value })),
          body: answer.body,
        },
        sessionId,
      );
    }
  };

  devtools.on((message) => {
    const { method, params, sessionId } = message;
    // Frames of other sites, each a target of its own (the page's own target is prepared below).
    if (method === 'Target.attachedToTarget' && params.targetInfo.type !== 'page') {
      prepare(params.sessionId)
        .then(() => devtools.send('Runtime.runIfWaitingForDebugger', {}, params.sessionId))
        .catch(() => {});
    }
    if (method === 'Runtime.executionContextCreated' && params.context.auxData?.isDefault) {
      contexts.set(`${sessionId}/${params.context.id}`, params.context.auxData.frameId);
    }
    if (method === 'Runtime.executionContextDestroyed') contexts.delete(`${sessionId}/${params.executionContextId}`);
    if (method === 'Runtime.executionContextsCleared' || method === 'Target.detachedFromTarget') {
      const gone = method === 'Target.detachedFromTarget' ? params.sessionId : sessionId;
      for (const name of [...contexts.keys()]) if (name.startsWith(`${gone}/`)) contexts.delete(name);
    }
    if (method === 'Page.frameNavigated') {
      frameUrls.set(params.frame.id, params.frame.url);
      // A new top-level document: reported to the core before anything of it, as ContentLoading.
      if (sessionId === mainSession && !params.frame.parentId) {
        mainFrame = params.frame.id;
        mainDocuments++;
        host.send({ op: 'navigate', url: params.frame.url });
      }
    }
    if (method === 'Page.navigatedWithinDocument') frameUrls.set(params.frameId, params.url);
    if (method === 'Runtime.bindingCalled' && params.name === bindingName) {
      sourceOf(sessionId, params.executionContextId).then((source) => {
        posted.push({ text: params.payload, source });
        host.send({ op: 'message', text: params.payload, source });
      });
    }
    if (method === 'Fetch.requestPaused') answerRequest(sessionId, params).catch((error) => console.log(`# ${error}`));
  });
  // What the core evaluates runs in the top-level document, as ExecuteScript does.
  host.onEvaluate = (message) => {
    devtools.send('Runtime.evaluate', { expression: message.script }, mainSession).catch(() => {});
  };

  const { targetId } = await devtools.send('Target.createTarget', { url: 'about:blank' });
  mainSession = (await devtools.send('Target.attachToTarget', { targetId, flatten: true })).sessionId;
  await prepare(mainSession);
  await devtools.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 600, deviceScaleFactor: 1, mobile: false }, mainSession);

  // The newest live document of a frame (the top-level one when none is named).
  const documentOf = (frame) => {
    let found;
    for (const [name, id] of contexts) {
      if (id !== (frame || mainFrame)) continue;
      const at = name.lastIndexOf('/');
      found = { sessionId: name.slice(0, at) === 'undefined' ? undefined : name.slice(0, at), contextId: Number(name.slice(at + 1)) };
    }
    return found;
  };
  const crossFrameNow = () =>
    until(() => {
      const frame = [...frameUrls].filter(([, url]) => url === `https://${frameHost}/frame`).map(([id]) => id).find((id) => documentOf(id));
      return frame && documentOf(frame).sessionId !== mainSession ? frame : false;
    }, 10000);
  // Evaluates in a frame's document (the top-level one when no frame is named).
  const inFrame = async (frame, expression) => {
    const where = documentOf(frame);
    if (!where) throw new Error(`no document for frame ${frame}`);
    const { result, exceptionDetails } = await devtools.send(
      'Runtime.evaluate',
      { expression, contextId: where.contextId, returnByValue: true, awaitPromise: true },
      where.sessionId,
    );
    if (exceptionDetails) throw new Error(JSON.stringify(exceptionDetails).slice(0, 500));
    return result.value;
  };
  // Goes to a new top-level document and waits until it is committed.
  const newDocument = async (method, params) => {
    const before = mainDocuments;
    await devtools.send(method, params, mainSession);
    await until(() => mainDocuments > before, 15000);
  };
  const navigate = (url) => newDocument('Page.navigate', { url });
  const topLoaded = (address) =>
    until(async () => {
      try {
        return (await inFrame(null, `location.href + ' ' + document.readyState`)) === `${address} complete`;
      } catch {
        return false;
      }
    }, 15000);

  // ---- the start page and the logo from http://hlasivo.localhost
  await devtools.send('Emulation.setScriptExecutionDisabled', { value: true }, mainSession);
  await navigate('http://hlasivo.localhost/');
  const startPage = await until(async () => {
    try {
      const text = await devtools.send(
        'Runtime.evaluate',
        {
          expression: `document.readyState === 'complete' && JSON.stringify({ lang: document.documentElement.lang, title: document.title, text: document.body.innerText, height: document.body.firstElementChild.getBoundingClientRect().height })`,
          returnByValue: true,
        },
        mainSession,
      );
      return text.result.value && JSON.parse(text.result.value);
    } catch {
      return false;
    }
  }, 15000);
  check(
    startPage && startPage.lang === 'cs' && startPage.title === 'Hlasivo' && startPage.text.includes('Spouštění Hlasivo') && startPage.height > 0,
    'the Czech start page from http://hlasivo.localhost/ renders (its own script held back)',
    JSON.stringify(startPage),
  );
  await devtools.send('Emulation.setScriptExecutionDisabled', { value: false }, mainSession);
  await navigate('http://hlasivo.localhost/logo.png');
  await topLoaded('http://hlasivo.localhost/logo.png');
  const logo = await inFrame(
    null,
    `(async () => {
      const image = document.querySelector('img');
      const bytes = new Uint8Array(await (await fetch('/logo.png')).arrayBuffer());
      let binary = '';
      for (const b of bytes) binary += String.fromCharCode(b);
      return { width: image ? image.naturalWidth : 0, bytes: btoa(binary) };
    })()`,
  ).catch((error) => ({ error: String(error) }));
  const logoFile = readFileSync(join(args.source, 'web/logo.png'));
  check(
    logo.width > 0 && Buffer.from(logo.bytes || '', 'base64').equals(logoFile),
    'the logo from http://hlasivo.localhost/logo.png shows and is the embedded asset byte for byte',
    `${logo.error || ''} width ${logo.width}, ${Buffer.from(logo.bytes || '', 'base64').length} bytes (the file: ${logoFile.length})`,
  );

  // ---- the start page hands over to the service's app, with the bridge in the top document
  await navigate('http://hlasivo.localhost/');
  const loaded = await topLoaded(`${service}/app`);
  check(loaded, `the start page goes on to ${service}/app`, [...frameUrls.values()].join(', ') + browserErrors);
  check(await crossFrameNow(), 'the cross-origin frame loaded, in a target of its own (site isolation)');

  const describe = `(() => {
    const found = [];
    for (const name of Object.getOwnPropertyNames(window)) {
      let value;
      try { value = window[name]; } catch { continue; }
      if (typeof value === 'string' && value.includes(${JSON.stringify(key)})) found.push(name);
      if (typeof value === 'function' && Function.prototype.toString.call(value).includes(${JSON.stringify(key)})) found.push(name);
    }
    const bridge = window[${JSON.stringify(bridgeName)}];
    return { bridge: typeof bridge, invoke: bridge ? typeof bridge.invoke : 'none', ipc: typeof window.ipc, keyIn: found,
             os: bridge && bridge.metadata ? 'metadata' : '' };
  })()`;
  const top = await inFrame(null, describe);
  check(top.bridge === 'object' && top.invoke === 'function' && top.ipc === 'object', 'the top-level document has the bridge and the window.ipc relay', JSON.stringify(top));

  // ---- the custom protocol: an allowed command from the service page, with the key
  const invoke = (command, payload, frame = null) =>
    inFrame(
      frame,
      `(async () => {
        try {
          return { value: await window[${JSON.stringify(bridgeName)}].invoke(${JSON.stringify(command)}, ${JSON.stringify(payload ?? {})}) };
        } catch (error) { return { error: String(error && error.message || error) }; }
      })()`,
    );
  const ipcCalls = () => host.requests.filter((r) => r.url.startsWith('http://ipc.localhost/') && r.method === 'POST');
  const header = (record, name) => (record.headers.find(([n]) => n.toLowerCase() === name.toLowerCase()) || [])[1];
  let before = ipcCalls().length;
  let postedBefore = posted.length;
  const version = await invoke('plugin:app|version');
  const protocolCall = ipcCalls()[before];
  check(
    typeof version.value === 'string' && version.value.length > 0 && protocolCall &&
      protocolCall.url === 'http://ipc.localhost/plugin%3Aapp%7Cversion' && header(protocolCall, 'Hlasivo-Invoke-Key') === key &&
      header(protocolCall, 'Origin') === service && protocolCall.answer.status === 200 && posted.length === postedBefore,
    'custom protocol: plugin:app|version from the service page goes to http://ipc.localhost with the key and its origin, and settles',
    JSON.stringify({ version, protocolCall }),
  );
  const preflights = () => host.requests.filter((r) => r.method === 'OPTIONS' && r.url.startsWith('http://ipc.localhost/'));
  const preflight = preflights()[0];
  check(
    preflight && preflight.answer.status === 200 && preflight.answer.headers.some(([n]) => n === 'Access-Control-Allow-Headers'),
    "custom protocol: the engine's CORS preflight of the call is answered by the core",
    JSON.stringify(preflight),
  );
  // Chromium keeps an answer without a lifetime for five seconds; the core's lets it keep it,
  // so that a call after a pause is not asked about first again.
  await new Promise((resolve) => setTimeout(resolve, 6000));
  const preflightsBefore = preflights().length;
  const afterPause = await invoke('plugin:app|version');
  check(
    typeof afterPause.value === 'string' && preflights().length === preflightsBefore,
    'custom protocol: a call six seconds later goes without a second preflight',
    JSON.stringify({ afterPause, preflights: preflights().length - preflightsBefore }),
  );

  // A wrong key: the core drops the call, the page's request fails.
  const rawFetch = (frame, keyValue) =>
    inFrame(
      frame,
      `(async () => {
        try {
          const response = await fetch('http://ipc.localhost/plugin%3Aapp%7Cversion', { method: 'POST', body: '{}',
            headers: { 'Content-Type': 'application/json', 'Hlasivo-Callback': '1', 'Hlasivo-Error': '2'${keyValue === null ? '' : `, 'Hlasivo-Invoke-Key': ${JSON.stringify(keyValue)}`} } });
          return { status: response.status, kind: response.headers.get('Hlasivo-Response'), body: await response.text() };
        } catch (error) { return { error: String(error) }; }
      })()`,
    );
  const wrongKey = key.slice(0, 19) + (key[19] === 'a' ? 'b' : 'a');
  before = host.requests.length;
  const wrong = await rawFetch(null, wrongKey);
  const wrongRecord = host.requests.slice(before).find((r) => r.method === 'POST');
  check(wrong.error && wrongRecord && wrongRecord.answer.failed, 'custom protocol: a wrong key from the service page gets no answer of the core (the request fails)', JSON.stringify({ wrong, wrongRecord }));

  // ---- the message transport: the custom protocol failing once, the bridge posts from then on
  const callbackScripts = (id) => host.evaluated.filter((e) => e.script.includes(`runCallback(${id}`) || e.script.includes(`[${id}]`));
  breakNextCall = true;
  postedBefore = posted.length;
  let evaluatedBefore = host.evaluated.length;
  const byMessage = await invoke('plugin:app|version');
  const message = posted[postedBefore];
  check(
    byMessage.value === version.value && message && message.source === `${service}/app` && message.text.includes(`"${key}"`) &&
      host.evaluated.length > evaluatedBefore,
    'message transport: the same call, the protocol failing, goes through chrome.webview.postMessage with the key and is answered by script',
    JSON.stringify({ byMessage, message: message && { ...message, text: message.text.slice(0, 200) } }),
  );

  // A wrong key on the message transport: nothing comes back.
  const rawPost = (frame, text) => inFrame(frame, `(window.chrome.webview.postMessage(${JSON.stringify(text)}), true)`);
  const envelope = (callback, keyValue) =>
    JSON.stringify({ cmd: 'plugin:app|version', callback, error: callback + 1, ...(keyValue === null ? {} : { __invokeKey: keyValue }), options: {}, payload: {} });
  evaluatedBefore = host.evaluated.length;
  await rawPost(null, envelope(771001, wrongKey));
  await sleep(700);
  check(
    host.evaluated.slice(evaluatedBefore).every((e) => !e.script.includes('771001') && !e.script.includes('771002')),
    'message transport: a wrong key from the service page gets nothing back',
    host.evaluated.slice(evaluatedBefore).map((e) => e.script.slice(0, 200)).join('\n'),
  );

  // ---- large results over the message transport: the page's protocol failed, so they come whole
  // inside the answering script, escaped for it
  const tricky = '\'"\\ \u2028\u2029 </script> \u{1F399}\uFE0F \u017E\n\t';
  const items = [];
  for (let i = 0; i < 120; i++) items.push({ id: `item-${i}-${tricky}-${'x'.repeat(80 + (i % 7))}`, text: `Položka ${i}` });
  const menu = await invoke('plugin:menu|new', { kind: 'Menu', options: { items } });
  const pixels = [];
  for (let i = 0; i < 64 * 16 * 4; i++) pixels.push((i * 7 + 3) & 255);
  const image = await invoke('plugin:image|new', { rgba: pixels, width: 64, height: 16 });
  check(Array.isArray(menu.value) && typeof image.value === 'number', 'a menu of 120 items and an image of 4096 bytes are made', JSON.stringify({ menu, image }).slice(0, 300));
  const channelFetches = () =>
    host.requests.filter((r) => r.method === 'POST' && r.url.startsWith('http://ipc.localhost/plugin%3A__hlasivo_channel'));
  for (const [name, command, payload, whole] of [
    ['a JSON result above 8191 bytes', 'plugin:menu|items', { rid: menu.value?.[0], kind: 'Menu' },
      `(value) => Array.isArray(value) && value.length === 120 && value.every((item, i) => item[1] === ${JSON.stringify(items.map((i) => i.id))}[i])`],
    ['a raw result above 1023 bytes', 'plugin:image|rgba', { rid: image.value },
      `(value) => { const b = new Uint8Array(value); return b.length === 4096 && b.every((x, i) => x === ((i * 7 + 3) & 255)); }`],
  ]) {
    evaluatedBefore = host.evaluated.length;
    const fetchesBefore = channelFetches().length;
    postedBefore = posted.length;
    const result = await inFrame(
      null,
      `(async () => {
        const value = await window[${JSON.stringify(bridgeName)}].invoke(${JSON.stringify(command)}, ${JSON.stringify(payload)});
        return { whole: (${whole})(value), kind: Object.prototype.toString.call(value) };
      })()`,
    ).catch((error) => ({ error: String(error) }));
    const scripts = host.evaluated.slice(evaluatedBefore).map((e) => e.script);
    check(
      posted.length > postedBefore && result.whole === true && channelFetches().length === fetchesBefore && scripts.some((s) => s.length > 4096),
      `${name}: over the message transport, the protocol having failed, it comes whole inside the answering script, nothing fetched`,
      JSON.stringify({ result, scripts: scripts.map((s) => s.slice(0, 200)) }),
    );
  }

  // ---- the resize bands
  const bandsOf = async () => {
    const { root } = await devtools.send('DOM.getDocument', { depth: -1, pierce: true }, mainSession);
    const html = root.children.find((n) => n.nodeName === 'HTML');
    const hosts = (html?.children || []).filter((n) => n.shadowRoots && n.shadowRoots.length);
    const shadow = hosts[0]?.shadowRoots[0];
    const out = { hosts: hosts.length, mode: shadow?.shadowRootType, bands: [] };
    for (const node of shadow?.children || []) {
      const { model } = await devtools.send('DOM.getBoxModel', { nodeId: node.nodeId }, mainSession);
      const { computedStyle } = await devtools.send('CSS.getComputedStyleForNode', { nodeId: node.nodeId }, mainSession);
      const cursor = computedStyle.find((p) => p.name === 'cursor')?.value;
      const [x0, y0, x1, , , y2] = model.border;
      out.bands.push({ cursor, x: x0, y: y0, width: x1 - x0, height: y2 - y0 });
    }
    return out;
  };
  const expectedBands = (width, height, ratio, widths = [bandX, bandY]) => {
    const x = widths[0] / ratio;
    const y = widths[1] / ratio;
    return {
      'n-resize': { x, y: 0, width: width - 2 * x, height: y },
      's-resize': { x, y: height - y, width: width - 2 * x, height: y },
      'w-resize': { x: 0, y, width: x, height: height - 2 * y },
      'e-resize': { x: width - x, y, width: x, height: height - 2 * y },
      'nw-resize': { x: 0, y: 0, width: x, height: y },
      'ne-resize': { x: width - x, y: 0, width: x, height: y },
      'sw-resize': { x: 0, y: height - y, width: x, height: y },
      'se-resize': { x: width - x, y: height - y, width: x, height: y },
    };
  };
  const near = (a, b) => Math.abs(a - b) < 0.05;
  const bandsCheck = async (ratio, widths = [bandX, bandY], what = `the document loaded at devicePixelRatio ${ratio}`) => {
    const expected = expectedBands(800, 600, ratio, widths);
    const shape = await until(async () => {
      const got = await bandsOf();
      const ok =
        got.hosts === 1 && got.mode === 'closed' && got.bands.length === 8 && new Set(got.bands.map((b) => b.cursor)).size === 8 &&
        got.bands.every((b) => expected[b.cursor] && ['x', 'y', 'width', 'height'].every((k) => near(b[k], expected[b.cursor][k])));
      return ok ? { ok, got } : false;
    }, 3000).then((r) => r || bandsOf().then((got) => ({ ok: false, got })));
    check(
      shape.ok,
      `resize bands, ${what}: one closed shadow root, eight bands ${widths[0]}/${ratio} by ${widths[1]}/${ratio} CSS pixels at the edges and corners, with the resize cursors`,
      JSON.stringify({ expected, got: shape.got }),
    );
  };
  await bandsCheck(1);
  await inFrame(null, `window.__pagePresses = 0; document.addEventListener('pointerdown', () => window.__pagePresses++); true`);
  const press = async (x, y, button) => {
    const buttons = { left: 1, right: 2, middle: 4 }[button];
    await devtools.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y }, mainSession);
    await devtools.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button, buttons, clickCount: 1 }, mainSession);
    await devtools.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button, buttons: 0, clickCount: 1 }, mainSession);
  };
  for (const [x, y, button, edge, pageSees] of [
    [799, 300, 'left', 'right', 0],
    [1, 1, 'left', 'top-left', 0],
    [400, 599, 'left', 'bottom', 0],
    [799, 599, 'right', null, 1],
    [799, 599, 'middle', null, 1],
    [400, 300, 'left', null, 1],
  ]) {
    const resizesBefore = host.resizes.length;
    const evaluated = host.evaluated.length;
    await inFrame(null, 'window.__pagePresses = 0, true');
    await press(x, y, button);
    // A message comes through the page host; none is waited for a while.
    if (edge) await until(() => host.resizes.length > resizesBefore, 5000);
    else await sleep(300);
    const pagePresses = await inFrame(null, 'window.__pagePresses');
    const got = host.resizes.slice(resizesBefore);
    check(
      JSON.stringify(got) === JSON.stringify(edge ? [edge] : []) && pagePresses === pageSees && host.evaluated.length === evaluated,
      edge
        ? `resize bands: a ${button}-button press at (${x}, ${y}) posts the private message for "${edge}", which the page does not see and the core never gets`
        : `resize bands: a ${button}-button press at (${x}, ${y}) posts nothing; the page gets it`,
      JSON.stringify({ got, pagePresses, ignored: host.ignored }),
    );
  }
  await devtools.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 600, deviceScaleFactor: 1.5, mobile: false }, mainSession);
  await newDocument('Page.reload', {});
  await topLoaded(`${service}/app`);
  await bandsCheck(1.5);
  // The widths the shell posts when the window comes to a scale of another sizing frame; only
  // its own message, well formed and in range, changes them.
  let widths = [bandX, bandY];
  for (const [text, now] of [
    [`${resizePrefix}bands:${bandX + 2},${bandY + 3}`, [bandX + 2, bandY + 3]],
    [`bands:${bandX},${bandY}`, null],
    [`${resizePrefix}bands:${bandX}`, null],
    [`${resizePrefix}bands:300,${bandY}`, null],
    [`${resizePrefix}bands:-1,${bandY}`, null],
    [`${resizePrefix}bands:x,${bandY}`, null],
    [`${resizePrefix}bands:${bandX},${bandY}`, [bandX, bandY]],
  ]) {
    await inFrame(null, `(window[${JSON.stringify(deliverName)}](${JSON.stringify(text)}), true)`);
    if (now) widths = now;
    await bandsCheck(1.5, widths, `after the shell posts ${JSON.stringify(text)}${now ? '' : ' (not for them)'}`);
  }

  // ---- a large result through a page channel: above the inline limit, parked by the core and
  // fetched by the page whole and once (a new document, whose custom protocol works)
  const bigId = `big-${tricky}${'y'.repeat(9000)}`;
  const popupResult = inFrame(
    null,
    `(async () => {
      const bridge = window[${JSON.stringify(bridgeName)}];
      window.__chosen = [];
      const handler = '__CHANNEL__:' + bridge.transformCallback((message) => window.__chosen.push(message));
      const rid = (await bridge.invoke('plugin:menu|new', { kind: 'Menu', options: { items: [
        { id: ${JSON.stringify(bigId)}, text: 'První položka', handler },
        { id: 'popup-second', text: 'Druhá položka', handler } ] } }))[0];
      return await bridge.invoke('plugin:menu|popup', { rid, kind: 'Menu', window: 'main' });
    })()`,
  ).catch((error) => ({ error: String(error) }));
  check((await popupResult) === null, 'the page opens a menu of its own as a popup', JSON.stringify(await popupResult));
  evaluatedBefore = host.evaluated.length;
  const channelFetchesBefore = channelFetches().length;
  postedBefore = posted.length;
  host.send({ op: 'choose', entry: 0 });
  const chosen = await until(() => inFrame(null, 'window.__chosen.length ? window.__chosen : null'), 5000);
  const channelScripts = host.evaluated.slice(evaluatedBefore).map((e) => e.script);
  const dataId = (/"Hlasivo-Channel-Id": "([^"]+)"/.exec(channelScripts.join('\n')) || [])[1];
  const parkedFetches = channelFetches().slice(channelFetchesBefore);
  check(
    dataId && channelScripts.every((s) => s.length < 4096 && !s.includes('yyyyyyyy')),
    "a page channel's message above 8191 bytes is parked: the script names it and does not carry it",
    channelScripts.map((s) => s.slice(0, 300)).join('\n'),
  );
  check(
    Array.isArray(chosen) && chosen.length === 1 && chosen[0].message === bigId && chosen[0].index === 0 && parkedFetches.length === 1 &&
      header(parkedFetches[0], 'Hlasivo-Channel-Id') === dataId && header(parkedFetches[0], 'Hlasivo-Invoke-Key') === key &&
      parkedFetches[0].answer.status === 200 && posted.length === postedBefore,
    'the page fetches it once from http://ipc.localhost and its channel gets it whole',
    JSON.stringify({ chosen: chosen && chosen.map((c) => ({ index: c.index, length: String(c.message).length })), fetches: parkedFetches.map((f) => ({ url: f.url, status: f.answer.status })) }),
  );
  const again = await inFrame(
    null,
    `(async () => {
      const r = await fetch('http://ipc.localhost/' + encodeURIComponent('plugin:__hlasivo_channel|fetch'), { method: 'POST', body: '{}',
        headers: { 'Content-Type': 'application/json', 'Hlasivo-Channel-Id': ${JSON.stringify(dataId || '')},
                   'Hlasivo-Callback': '1', 'Hlasivo-Error': '2', 'Hlasivo-Invoke-Key': ${JSON.stringify(key)} } });
      return { kind: r.headers.get('Hlasivo-Response'), body: await r.text() };
    })()`,
  ).catch((error) => ({ error: String(error) }));
  check(again.kind === 'error' && again.body === '"data not found"', 'a second fetch of the parked message finds nothing', JSON.stringify(again));

  // The same large results over the custom protocol, in this document whose protocol works: the
  // answer's body itself, whole, and no message posted.
  const protocolMenu = await invoke('plugin:menu|new', { kind: 'Menu', options: { items } });
  const protocolImage = await invoke('plugin:image|new', { rgba: pixels, width: 64, height: 16 });
  for (const [name, command, payload, whole] of [
    ['a JSON result above 8191 bytes', 'plugin:menu|items', { rid: protocolMenu.value?.[0], kind: 'Menu' },
      `(value) => Array.isArray(value) && value.length === 120 && value.every((item, i) => item[1] === ${JSON.stringify(items.map((i) => i.id))}[i])`],
    ['a raw result above 1023 bytes', 'plugin:image|rgba', { rid: protocolImage.value },
      `(value) => { const b = new Uint8Array(value); return b.length === 4096 && b.every((x, i) => x === ((i * 7 + 3) & 255)); }`],
  ]) {
    const callsBefore = ipcCalls().length;
    postedBefore = posted.length;
    const result = await inFrame(
      null,
      `(async () => (${whole})(await window[${JSON.stringify(bridgeName)}].invoke(${JSON.stringify(command)}, ${JSON.stringify(payload)})))()`,
    ).catch((error) => String(error));
    const calls = ipcCalls().slice(callsBefore);
    check(
      result === true && posted.length === postedBefore && calls.length === 1 && calls[0].answer.status === 200,
      `${name}: over the custom protocol, the answer's body, whole`,
      JSON.stringify({ result, calls: calls.map((c) => ({ url: c.url, status: c.answer.status })) }),
    );
  }

  // ---- the cross-origin frame: no key, no command
  const crossFrame = await crossFrameNow();
  const frame = await inFrame(crossFrame, describe).catch((error) => ({ error: String(error) }));
  check(
    frame.bridge === 'undefined' && frame.ipc === 'undefined' && frame.keyIn.length === 0,
    'cross-origin frame: the start-up scripts ran there and left no bridge, relay or key',
    JSON.stringify(frame),
  );
  before = host.requests.length;
  const frameNoKey = await rawFetch(crossFrame, null);
  const frameWrongKey = await rawFetch(crossFrame, wrongKey);
  const frameWithKey = await rawFetch(crossFrame, key);
  const frameRecords = host.requests.slice(before).filter((r) => r.method === 'POST');
  check(
    frameNoKey.status === 500 && frameNoKey.kind === null && frameNoKey.body === 'missing Hlasivo-Invoke-Key header' &&
      frameWrongKey.error && frameRecords[1]?.answer.failed &&
      frameRecords.length === 3 && frameRecords.every((r) => header(r, 'Origin') === `https://${frameHost}`),
    'cross-origin frame: a call without the key is refused for it, one with a wrong key gets no answer of the core',
    JSON.stringify({ frameNoKey, frameWrongKey, records: frameRecords.map((r) => ({ origin: header(r, 'Origin'), answer: r.answer })) }),
  );
  check(
    frameWithKey.kind === 'error' && frameWithKey.body === '"Command plugin:app|version not allowed by ACL"',
    'cross-origin frame: even with the key, the access table refuses its origin',
    JSON.stringify(frameWithKey),
  );
  evaluatedBefore = host.evaluated.length;
  postedBefore = posted.length;
  await rawPost(crossFrame, envelope(772001, null));
  await rawPost(crossFrame, envelope(773001, key));
  await until(() => posted.length >= postedBefore + 2, 2000);
  await sleep(700);
  const frameAnswers = host.evaluated.slice(evaluatedBefore).map((e) => e.script);
  check(
    posted.slice(postedBefore).every((p) => p.source === `https://${frameHost}/frame`) &&
      frameAnswers.every((s) => !s.includes('772001') && !s.includes('772002') && !s.includes('runCallback(773001')),
    "cross-origin frame: its posted messages, tagged with the frame's address, get no result (without the key nothing, with it at most the refusal)",
    JSON.stringify({ posted: posted.slice(postedBefore).map((p) => p.source), answers: frameAnswers.map((s) => s.slice(0, 300)) }),
  );
  check(
    (await inFrame(crossFrame, `typeof window[${JSON.stringify(bridgeName)}]`)) === 'undefined',
    'cross-origin frame: there is no bridge to call',
  );

  // ---- an engine that hands the custom protocol's requests over without their Origin: the core
  // says so readably, and the bridge sends this call and the later ones by message (a new
  // document, whose custom protocol works)
  await newDocument('Page.reload', {});
  await topLoaded(`${service}/app`);
  stripOriginNextCall = true;
  before = host.requests.length;
  postedBefore = posted.length;
  const withoutOrigin = await invoke('plugin:app|version');
  const afterThat = await invoke('plugin:app|version');
  const stripped = host.requests.slice(before).filter((r) => r.method === 'POST' && r.url.startsWith('http://ipc.localhost/'));
  check(
    withoutOrigin.value === version.value && afterThat.value === version.value && stripped.length === 1 &&
      stripped[0].originStripped && stripped[0].answer.status === 500 && posted.length === postedBefore + 2,
    'custom protocol: a call the engine hands over without its Origin is told so, and it and the later calls go by message',
    JSON.stringify({ withoutOrigin, afterThat, requests: stripped.map((r) => r.answer), posted: posted.length - postedBefore }),
  );

  // ---- the key in no evaluated script
  check(host.evaluated.length > 0 && host.evaluated.every((e) => !e.script.includes(key)), `the invoke key is in none of the ${host.evaluated.length} scripts the core evaluated`);
} catch (error) {
  check(false, 'the run completes', String(error && error.stack ? error.stack : error) + `\n${host.stderr}`);
} finally {
  if (browser) {
    const exited = new Promise((resolve) => (browser.exitCode === null ? browser.once('exit', resolve) : resolve()));
    browser.stdio[3].write(JSON.stringify({ id: 999999, method: 'Browser.close' }) + '\0');
    await within(exited, 10000, 'the browser ending').catch(() => browser.kill('SIGKILL'));
  }
  if (server) server.close();
  await host.stop();
  rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
