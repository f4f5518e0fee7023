// The start-up scripts the Windows client registered, as the stand-in engine recorded them, run
// the way WebView2 runs scripts added for document creation: in the top-level document and in
// every child frame, of any origin. Only the top-level document may get the bridge and the
// run's invoke key; in a frame the scripts must leave nothing behind.
//
//   node document_scripts.mjs --scripts FILE --bridge NAME [--chromium PATH]
//
// Two hosts run them: Node's `vm` contexts (a top-level window and a child frame whose `top` is
// another window, as the engine's frames have them), and, when a Chromium is at hand, real
// documents in headless Chromium: a page with a cross-origin frame (a process of its own, as
// site isolation puts it) and a same-origin one, the scripts added for every new document of
// every frame through the DevTools protocol, which is what WebView2's
// AddScriptToExecuteOnDocumentCreated rests on.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { webcrypto } from 'node:crypto';
import vm from 'node:vm';
import { DevTools, within } from './devtools_pipe.mjs';

function options(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = argv[i + 1];
  return out;
}
const args = options(process.argv.slice(2));
if (!args.scripts || !args.bridge) {
  console.error('usage: document_scripts.mjs --scripts FILE --bridge NAME [--chromium PATH]');
  process.exit(2);
}
if (!existsSync(args.scripts)) {
  console.log(`not ok - the start-up scripts the stand-in run recorded: ${args.scripts} is missing (win32.standin writes it)`);
  process.exit(1);
}
const recorded = JSON.parse(readFileSync(args.scripts, 'utf8'));
const { key, scripts } = recorded;
const bridgeName = args.bridge;

let passed = 0;
let failed = 0;
function check(ok, name, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok - ${name}`);
  } else {
    failed++;
    console.log(`not ok - ${name}${detail ? `: ${detail}` : ''}`);
  }
}

// ---------------------------------------------------------------- the scripts as registered

const guard = 'if (window.top === window) {\n';
check(key.length === 20 && scripts.length >= 5, 'the recorded start-up scripts and key', `${scripts.length} scripts`);
check(
  scripts.every((s) => s.startsWith(guard)),
  'every start-up script first compares window.top with window, before anything of its own',
  scripts.map((s) => JSON.stringify(s.slice(0, 40))).join(', '),
);
// The scripts as they are without their guarding block, to compare what they do with and
// without it.
const unguarded = scripts.map((s) => {
  const head = /^if \(.*\) \{\n/.exec(s);
  return head ? s.slice(head[0].length, s.lastIndexOf('\n}')) : s;
});

// ---------------------------------------------------------------- vm contexts

// A window as far as the scripts reach at document start, recording what they do with it.
// `top`: the top-level window of a frame (none: this is the top-level window). `window` and
// `top` are own, unforgeable properties, as the Window interface has them; a cross-origin
// frame's `frameElement` is null, and its `parent` another window.
function makeWindow(top) {
  const record = { fetches: [], posted: [], listeners: [], observers: 0, timers: 0 };
  const context = vm.createContext({});
  const g = vm.runInContext('globalThis', context);
  const fixed = (name, get) => Object.defineProperty(g, name, { get, enumerable: true, configurable: false });
  fixed('window', () => g);
  fixed('top', () => top || g);
  Object.defineProperty(g, 'self', { value: g, writable: true, enumerable: true, configurable: true });
  Object.defineProperty(g, 'parent', { value: top || g, writable: true, enumerable: true, configurable: true });
  Object.defineProperty(g, 'frameElement', { value: null, writable: true, enumerable: true, configurable: true });
  const platform = {
    fetch(url, init) {
      const headers = {};
      for (const name of Object.keys((init && init.headers) || {})) headers[name] = init.headers[name];
      record.fetches.push({ url: String(url), headers });
      return Promise.resolve(
        new Response('"0.1.2"', { headers: { 'Content-Type': 'application/json', 'Hlasivo-Response': 'ok' } }),
      );
    },
    Headers,
    Response,
    TextEncoder,
    console: { warn() {}, error() {}, log() {} },
    crypto: { getRandomValues: (array) => webcrypto.getRandomValues(array) },
    setTimeout: () => ++record.timers,
    MutationObserver: class {
      constructor() {
        record.observers++;
      }
      observe() {}
      disconnect() {}
    },
    document: {
      documentElement: null,
      addEventListener: (type) => record.listeners.push(`document ${type}`),
      createElement: () => ({ style: {}, setAttribute() {}, addEventListener() {}, attachShadow: () => ({}) }),
    },
    chrome: {
      webview: {
        postMessage: (text) => record.posted.push(String(text)),
        addEventListener: (type) => record.listeners.push(`webview ${type}`),
      },
    },
    addEventListener: (type) => record.listeners.push(`window ${type}`),
    devicePixelRatio: 1,
  };
  for (const [name, value] of Object.entries(platform))
    Object.defineProperty(g, name, { value, writable: true, enumerable: true, configurable: true });
  const baseline = new Set(Reflect.ownKeys(g));
  const run = (list) => {
    const errors = [];
    list.forEach((source, i) => {
      try {
        vm.runInContext(source, context, { filename: `start-up script ${i}` });
      } catch (error) {
        errors.push(`${i}: ${error}`);
      }
    });
    return errors;
  };
  const added = () => Reflect.ownKeys(g).filter((name) => !baseline.has(name));
  return { g, context, record, run, added };
}

// Where the key can be found from the window without calling anything: every string and every
// function's source among the values reachable through own properties.
function keyReachable(root) {
  const seen = new Set();
  const found = [];
  const visit = (value, path, depth) => {
    if (typeof value === 'string') {
      if (value.includes(key)) found.push(path);
      return;
    }
    if ((typeof value !== 'object' && typeof value !== 'function') || value === null || seen.has(value)) return;
    if (depth > 12) return;
    seen.add(value);
    if (typeof value === 'function' && Function.prototype.toString.call(value).includes(key)) found.push(path);
    let keys = [];
    try {
      keys = Reflect.ownKeys(value);
    } catch {
      return;
    }
    for (const name of keys) {
      const descriptor = Reflect.getOwnPropertyDescriptor(value, name);
      if (descriptor && 'value' in descriptor) visit(descriptor.value, `${path}.${String(name)}`, depth + 1);
    }
    visit(Reflect.getPrototypeOf(value), `${path}.__proto__`, depth + 1);
  };
  visit(root, 'window', 0);
  return found;
}

// What the scripts made of a window: its new globals and the bridge object's members, with
// their kinds and property attributes.
function shape(win) {
  const describe = (object, name) => {
    const d = Reflect.getOwnPropertyDescriptor(object, name);
    const kind = 'value' in d ? typeof d.value : 'accessor';
    return `${String(name)}:${kind}:${d.writable ? 'w' : ''}${d.enumerable ? 'e' : ''}${d.configurable ? 'c' : ''}`;
  };
  const globals = win.added().map((name) => describe(win.g, name)).sort();
  const bridge = win.g[bridgeName];
  const members = bridge ? Reflect.ownKeys(bridge).map((name) => describe(bridge, name)).sort() : [];
  return JSON.stringify({ globals, members, listeners: win.record.listeners, posted: win.record.posted });
}

async function invokeVersion(win) {
  const bridge = win.g[bridgeName];
  if (!bridge || typeof bridge.invoke !== 'function') return { error: 'no bridge' };
  const before = win.record.fetches.length;
  const result = await Promise.race([
    bridge.invoke('plugin:app|version'),
    new Promise((resolve) => setTimeout(() => resolve('no answer'), 2000)),
  ]);
  return { result, fetch: win.record.fetches[before] };
}

{
  // The top-level document: the bridge as before, its calls carrying the key.
  const top = makeWindow(null);
  const errors = top.run(scripts);
  check(errors.length === 0, 'vm, top-level window: every start-up script runs', errors.join('; '));
  const bridge = top.g[bridgeName];
  const members = ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'metadata'];
  check(
    bridge && members.every((m) => m in bridge) && top.g.ipc && typeof top.g.ipc.postMessage === 'function',
    'vm, top-level window: the bridge object and the window.ipc relay exist',
    bridge ? Reflect.ownKeys(bridge).map(String).join(', ') : 'no bridge object',
  );
  const call = await invokeVersion(top);
  const sentKey = call.fetch && Object.entries(call.fetch.headers).find(([n]) => n.toLowerCase() === 'hlasivo-invoke-key');
  check(
    call.result === '0.1.2' && sentKey && sentKey[1] === key,
    'vm, top-level window: a call goes out with the invoke key and settles',
    JSON.stringify(call),
  );

  // The guard changes nothing there: the same globals, members, listeners and messages as the
  // scripts without it.
  const plain = makeWindow(null);
  const plainErrors = plain.run(unguarded);
  check(
    plainErrors.length === 0 && shape(plain) === shape(top),
    'vm, top-level window: the guarded scripts make what the scripts alone make',
    `guarded ${shape(top)}\nalone   ${shape(plain)}\n${plainErrors.join('; ')}`,
  );

  // A child frame (its top the window above): nothing at all.
  const frame = makeWindow(top.g);
  const frameErrors = frame.run(scripts);
  const r = frame.record;
  check(
    frameErrors.length === 0 &&
      frame.added().length === 0 &&
      r.fetches.length + r.posted.length + r.listeners.length + r.observers + r.timers === 0,
    'vm, child frame: the scripts define nothing, listen to nothing, post and fetch nothing',
    `${frameErrors.join('; ')} new globals: ${frame.added().map(String).join(', ')}; ${JSON.stringify(r)}`,
  );
  const reachable = keyReachable(frame.g);
  check(reachable.length === 0, 'vm, child frame: the invoke key is nowhere reachable from the window', reachable.join(', '));

  // Without the guard the same frame gets a working key: what the checks above would see.
  const open = makeWindow(top.g);
  open.run(unguarded);
  const leaked = await invokeVersion(open);
  check(
    JSON.stringify(leaked.fetch || {}).includes(key),
    'vm, child frame, the scripts without the guard: a call carries the key (the frame checks can fail)',
    JSON.stringify(leaked),
  );
}

// ---------------------------------------------------------------- headless Chromium

// Loads the page with its frames, `list` added for every new document, and reports what each
// document holds.
async function chromiumRun(binary, list) {
  // Two origins of one local server: the page on 127.0.0.1, its cross-origin frame on localhost.
  const server = createServer((request, response) => {
    const port = server.address().port;
    const pages = {
      '/app': `<!doctype html><title>top</title>
        <iframe id="cross" src="http://localhost:${port}/frame"></iframe>
        <iframe id="same" src="/frame"></iframe>`,
      '/frame': '<!doctype html><title>frame</title><p>a frame of the page</p>',
    };
    const body = pages[new URL(request.url, 'http://x').pathname];
    response.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(body || '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const profile = mkdtempSync(join(tmpdir(), 'hlasivo-frames-'));
  const child = spawn(
    binary,
    [
      '--headless=new',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--remote-debugging-pipe',
      `--user-data-dir=${profile}`,
      'about:blank',
    ],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] },
  );
  let stderr = '';
  child.stdio[2].on('data', (chunk) => (stderr = (stderr + chunk).slice(-4000)));
  const devtools = new DevTools(child);
  // Like the engine's document-created scripts: registered for every frame's new documents,
  // a frame in a process of its own included, before it runs anything. The first one, of the
  // test's own, tells that the frame ran the scripts at all, and gives every frame what the
  // engine gives its documents: chrome.webview with its postMessage, here keeping what it is
  // posted.
  const probe = `(function () {
    window.__documentStartRan = true;
    const posted = [];
    Object.defineProperty(window, '__posted', { value: posted });
    window.chrome = window.chrome || {};
    window.chrome.webview = {
      postMessage(text) { posted.push(String(text)); },
      addEventListener() {},
      removeEventListener() {},
    };
  })();`;
  const prepare = async (sessionId) => {
    await devtools.send('Page.enable', {}, sessionId);
    await devtools.send('Runtime.enable', {}, sessionId);
    await devtools.send('Page.addScriptToEvaluateOnNewDocument', { source: probe }, sessionId);
    for (const source of list) await devtools.send('Page.addScriptToEvaluateOnNewDocument', { source }, sessionId);
    await devtools.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true }, sessionId);
  };
  const frames = new Map(); // session id → the frame target's type
  const contexts = []; // { sessionId, contextId, frameId }
  devtools.on((message) => {
    if (message.method === 'Target.attachedToTarget') {
      const { sessionId, targetInfo } = message.params;
      frames.set(sessionId, targetInfo.type);
      prepare(sessionId)
        .then(() => devtools.send('Runtime.runIfWaitingForDebugger', {}, sessionId))
        .catch(() => {});
    }
    if (message.method === 'Runtime.executionContextCreated') {
      const { context } = message.params;
      if (context.auxData && context.auxData.isDefault)
        contexts.push({ sessionId: message.sessionId, contextId: context.id, frameId: context.auxData.frameId });
    }
  });
  try {
    const { targetId } = await within(devtools.send('Target.createTarget', { url: 'about:blank' }), 20000, 'createTarget');
    const { sessionId } = await devtools.send('Target.attachToTarget', { targetId, flatten: true });
    await prepare(sessionId);
    await devtools.send('Page.navigate', { url: `http://127.0.0.1:${port}/app` }, sessionId);
    // The page and both frames loaded.
    const look = `(() => {
      const bridge = window[${JSON.stringify(bridgeName)}];
      const found = [];
      for (const name of Object.getOwnPropertyNames(window)) {
        let value;
        try { value = window[name]; } catch { continue; }
        if (typeof value === 'string' && value.includes(${JSON.stringify(key)})) found.push(name);
        if (typeof value === 'function' && Function.prototype.toString.call(value).includes(${JSON.stringify(key)})) found.push(name);
      }
      return JSON.stringify({
        address: location.href,
        top: window.top === window,
        ran: window.__documentStartRan === true,
        bridge: typeof bridge,
        members: bridge ? Object.getOwnPropertyNames(bridge).sort() : [],
        ipc: typeof window.ipc,
        keyIn: found,
        loaded: document.readyState,
      });
    })()`;
    let views = [];
    const deadline = Date.now() + 20000;
    while (Date.now() < deadline) {
      views = [];
      for (const c of contexts) {
        try {
          const { result } = await devtools.send(
            'Runtime.evaluate',
            { expression: look, contextId: c.contextId, returnByValue: true },
            c.sessionId,
          );
          if (result && typeof result.value === 'string')
            views.push({ ...JSON.parse(result.value), session: c.sessionId || 'page', contextId: c.contextId });
        } catch {
          // a context of a document that has gone
        }
      }
      const loaded = views.filter((v) => v.loaded === 'complete' && v.address.startsWith('http'));
      if (loaded.some((v) => v.top) && loaded.filter((v) => !v.top).length >= 2) {
        views = loaded;
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    // A call from each document: the custom protocol has no server here, so the bridge falls
    // back to the message transport, whose text (with the key) the engine's channel gets.
    const call = `(async () => {
      const bridge = window[${JSON.stringify(bridgeName)}];
      if (!bridge) return 'no bridge';
      bridge.invoke('plugin:app|version').catch(() => {});
      for (let i = 0; i < 50 && !window.__posted.length; i++) await new Promise((r) => setTimeout(r, 100));
      return window.__posted.join('\\n');
    })()`;
    for (const view of views) {
      const { result } = await devtools.send(
        'Runtime.evaluate',
        { expression: call, contextId: view.contextId, returnByValue: true, awaitPromise: true },
        view.session === 'page' ? undefined : view.session,
      );
      view.posted = result ? String(result.value) : '';
      view.keyPosted = view.posted.includes(key);
    }
    return { views, port, frames, stderr };  } finally {
    // Closed the orderly way, so that its helper processes end with it; then by signal.
    const exited = new Promise((resolve) => (child.exitCode === null ? child.once('exit', resolve) : resolve()));
    await within(devtools.send('Browser.close'), 5000, 'Browser.close').catch(() => child.kill());
    await within(exited, 10000, 'the browser ending').catch(() => child.kill('SIGKILL'));
    server.close();
    // A helper process may still write into the profile for a moment.
    rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

function chromiumChecks({ views, port, frames, stderr }, guarded) {
  const top = views.find((v) => v.top);
  const cross = views.find((v) => !v.top && v.address.startsWith(`http://localhost:${port}/`));
  const same = views.find((v) => !v.top && v.address.startsWith(`http://127.0.0.1:${port}/`));
  const shown = (v) => JSON.stringify({ ...v, posted: v.posted.slice(0, 200) });
  if (!guarded) {
    // The same run without the guard: the frames get the bridge and a working key.
    check(
      cross && same && [cross, same].every((v) => v.bridge === 'object' && v.keyPosted),
      'chromium, the scripts without the guard: both frames get the bridge and post the key (the frame checks can fail)',
      views.map(shown).join('\n'),
    );
    return;
  }
  check(top && cross && same, 'chromium: the page and its two frames loaded', views.map(shown).join('\n') + `\n${stderr}`);
  check(
    cross && frames.has(cross.session),
    'chromium: the cross-origin frame is a target of its own (another process, as site isolation puts it)',
    JSON.stringify(views.map((v) => [v.address, v.session])),
  );
  if (top) {
    check(
      top.ran && top.bridge === 'object' && top.ipc === 'object' && top.members.includes('invoke') && top.keyPosted,
      'chromium, top-level document: the bridge object and the window.ipc relay exist, and a call posts the key',
      shown(top),
    );
  }
  for (const [name, view] of [
    ['cross-origin frame', cross],
    ['same-origin frame', same],
  ]) {
    if (!view) continue;
    check(
      view.ran && view.bridge === 'undefined' && view.ipc === 'undefined' && view.keyIn.length === 0 && !view.keyPosted,
      `chromium, ${name}: the document-start scripts ran, and left no bridge, relay or key`,
      shown(view),
    );
  }
}

if (args.chromium) {
  for (const [list, guarded] of [
    [scripts, true],
    [unguarded, false],
  ]) {
    try {
      chromiumChecks(await within(chromiumRun(args.chromium, list), 60000, 'the page and its frames'), guarded);
    } catch (error) {
      check(false, 'chromium: the run completes', String(error && error.stack ? error.stack : error));
    }
  }
} else {
  console.log('# no Chromium given: the real-document part is left out');
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
