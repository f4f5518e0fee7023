#include "tests/support/bridge_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hlasivo {
namespace {

using namespace testing_support;

// Every start-up script is valid JavaScript (checked by Node's parser), the invoke key
// appears in the transport script alone, and the order is the one the bridge relies on.
TEST_F(BridgeTest, StartUpScriptsParseAndKeepTheKeyInOnePlace) {
  const auto& scripts = view->setup().initScripts;
  // The lines below index up to scripts[4], so a wrong count has to end the test here.
  ASSERT_EQ(scripts.size(), 5u);
  ASSERT_EQ(key.size(), 20u);
  // Position is what these lines check: the scripts are told apart by a text expected at a given
  // index. Index 1 is missing because the key identifies it in the loop below.
  EXPECT_NE(scripts[0].find(std::string("\"") + build::envFlag + "\""), std::string::npos);
  EXPECT_NE(scripts[2].find("currentWindow: { label: \"main\" }"), std::string::npos);
  EXPECT_NE(scripts[3].find("__internal_unstable_listeners_function_id__"), std::string::npos);
  EXPECT_NE(scripts[4].find(protocol::dragRegionAttribute), std::string::npos);
  for (size_t i = 0; i < scripts.size(); ++i) {
    // A script with neither text gives npos on both sides and passes. A template name standing
    // before the first __HLASIVO_INTERNALS__ makes the left position smaller and fails.
    EXPECT_EQ(scripts[i].find("__HLASIVO_"), scripts[i].find("__HLASIVO_INTERNALS__")) << i;  // all rendered
    // One comparison asks for two things: the key is present in script 1 and absent from the four
    // others.
    EXPECT_EQ(scripts[i].find(key) != std::string::npos, i == 1) << i;
  }
  auto dir = std::filesystem::temp_directory_path() / ("hlasivo-scripts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < scripts.size(); ++i) {
    auto path = dir / ("script" + std::to_string(i) + ".js");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Node opens it.
    std::ofstream(path) << scripts[i];
    // With --check Node parses and does not execute, so the scripts need no window or document
    // here. The redirection matters because popen reads standard output, while syntax errors go to
    // standard error.
    std::string command = std::string(HLASIVO_NODE) + " --check " + path.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // The pipe is read to its end first, so Node cannot block on a full pipe while pclose waits
    // for it to exit.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << "script " << i << ":\n" << output;
  }
  std::filesystem::remove_all(dir);
}

namespace {

// Runs `program` with Node and answers what it printed (and its status).
std::pair<int, std::string> runNode(const std::string& name, const std::string& program) {
  // The caller's name keeps the programs of different tests apart within one process.
  auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".js");
  std::ofstream(path) << program;
  std::string command = std::string(HLASIVO_NODE) + " " + path.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // This is the raw wait status, not the exit code, so callers compare it with 0 and nothing else.
  // A pipe that could not be opened gives -1 and an empty output, which fails that comparison too.
  int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove(path);
  return {status, output};
}

// A Node program of a page whose custom protocol is refused, so that the bridge uses its
// message transport: `page` (what the test puts in the page before the bridge, window.ipc
// among it), every start-up script, then `body` with `bridge` bound to the bridge object.
std::string messageTransportPage(const std::vector<std::string>& scripts, const std::string& page,
                                 const std::string& body) {
  // Binding window to globalThis lets the scripts find as bare globals what the page puts on
  // window. The fetch stub rejects each request, which is what pushes the bridge to window.ipc.
  // console.warn is silenced because standard error is merged into the output that the tests
  // compare exactly.
  std::string program = R"(const window = globalThis;
window.fetch = () => Promise.reject(new TypeError("blocked"));
window.Headers = class { get() {} };
window.document = { addEventListener() {} };
console.warn = () => {};
)" + page;
  // The semicolon and line break keep two scripts from running together: without them, a script
  // starting with a parenthesis could be read as a call on the end of the one before.
  for (const auto& script : scripts) program += script + ";\n";
  return program + "const bridge = window[" + Json(build::bridgeObject).dump() + "];\n" + body;
}

}  // namespace

// The transport script's body encoder, run in Node, writes every payload exactly as
// JSON.stringify with the plain replacer (a Uint8Array as Array.from of it) writes it, on
// both transports.
TEST_F(BridgeTest, BodyEncoderWritesWhatThePlainReplacerWrites) {
  // The large payload is 1 by 17500 pixels of 4 bytes, hence 70000 bytes. Its values are (i * 31)
  // & 255, and as 31 is odd, any 256 neighbours hold each byte value once, so numbers of one, two
  // and three digits all occur.
  const auto& scripts = view->setup().initScripts;
  // The program runs in two halves. First fetch records the body and returns a promise that never
  // settles, so no reply interferes. Then failFetch is set and one throwaway call meets the
  // refusal; the timer gives the bridge time to switch, and texts is emptied before the payloads
  // go again through window.ipc. There the payload sits inside a larger message, so the check cuts
  // it out: '"payload":' is 10 characters long, and the slice is as long as the expected text.
  const std::string program = R"(
const window = globalThis;
const bodies = [], texts = [];
let failFetch = false;
window.fetch = (url, init) => {
  if (failFetch) return Promise.reject(new TypeError("blocked"));
  bodies.push(init.body);
  return new Promise(() => {});
};
window.Headers = class { set() {} get() {} };
window.ipc = { postMessage: (text) => texts.push(text) };
console.warn = () => {};
)" + scripts[0] + ";\n" + scripts[1] +
                              R"(;
const bridge = window[)" + Json(build::bridgeObject).dump() +
                              R"(];
const hook = )" + Json(build::ipcKeyHook).dump() +
                              R"(;
function plainReplacer(_key, value) {
  if (value instanceof Map) return Object.fromEntries(value.entries());
  if (value instanceof Uint8Array) return Array.from(value);
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  if (typeof value === "object" && value !== null && hook in value) return value[hook]();
  return value;
}
const big = new Uint8Array(70000).map((_, i) => (i * 31) & 255);
const buffer = new ArrayBuffer(6);
new Uint8Array(buffer).set([1, 2, 3, 250, 251, 255]);
class Bytes extends Uint8Array {}
class List extends Array {}
const nested = (levels, inner) => {
  let value = inner;
  for (let i = 0; i < levels; i++) value = i % 2 ? { d: value } : [value];
  return { top: value };
};
class Point { constructor(x, y) { this.x = x; this.y = y; } }
const payloads = [
  { rgba: big, width: 1, height: 17500 },
  { a: new Uint8Array(0), b: buffer, c: new Uint8Array(buffer, 2, 3), d: [new Uint8Array([9]), "x"], e: Bytes.of(4, 5) },
  { m: new Map([["k", new Uint8Array([1, 2])], ["n", 3]]) },
  { h: { [hook]: () => new Uint8Array([7, 8]) }, t: { toJSON: () => "as json" } },
  { s: "\u0001hlasivo-bytes-0:0", q: "\"\u0001hlasivo-bytes", u: undefined, f: () => 1, n: null, z: new Uint8ClampedArray([1]) },
  { nested: [[{ deep: new Uint8Array([0, 128, 255]) }]], text: "přítomen\n\"", num: 1.5e-7 },
  "plain", 17, null,
  // Plain data, which JSON.stringify writes alone, and what keeps a payload off that way:
  // something the replacer changes under a plain object, an array or a toJSON, things of
  // other prototypes (after many plain values too), and a payload deeper than is looked at.
  {}, { e: [] }, { a: [1, "b", { c: null, d: [true, -0] }], e: {}, f: undefined, g: Symbol("s") },
  Object.assign(Object.create(null), { m: new Map([["a", 1]]), n: Object.create(null) }),
  { a: [[new Map([["k", [new Uint8Array([6])]]])]] },
  { t: { toJSON: () => new Uint8Array([3]) }, u: Object.assign([1], { toJSON: () => new Map([["x", 1]]) }) },
  { d: new Date(0), s: new String("x"), l: List.of(new Map([["k", 1]])), c: new Point(1, 2) },
  { list: Array.from({ length: 300 }, (_, i) => ({ i })), tail: new Uint8Array([1, 2]) },
  { n: Array.from({ length: 300 }, (_, i) => i % 7) },
  nested(150, { v: 1 }), nested(150, { m: new Map([["deep", new Uint8Array([5])]]) }), nested(90, [new Map([["k", 2]])]),
];
// A payload that holds itself fails as JSON.stringify fails on it, on both transports.
const cyclic = { a: 1 };
cyclic.self = cyclic;
const failsLikeStringify = (what, send) => {
  let want = null, got = null;
  try { JSON.stringify(cyclic); } catch (e) { want = e.constructor.name; }
  try { send(); } catch (e) { got = e.constructor.name; }
  check(what + " cyclic", got, want);
};
let failures = 0;
const check = (what, got, want) => {
  if (got !== want) {
    failures++;
    console.log(what + ": got " + String(got).slice(0, 200) + " want " + String(want).slice(0, 200));
  }
};
// What the page replaces once the bridge is set up changes nothing in what it writes.
DataView.prototype.setUint32 = () => { throw new Error("the page's setUint32"); };
for (const [i, p] of payloads.entries()) {
  bridge.postMessage({ cmd: "plugin:app|name", callback: 1, error: 2, payload: p });
  const body = bodies.pop();
  check("custom protocol " + i, typeof body === "string" ? body : new TextDecoder().decode(body), JSON.stringify(p, plainReplacer));
}
failsLikeStringify("custom protocol", () => bridge.postMessage({ cmd: "plugin:app|name", callback: 1, error: 2, payload: cyclic }));
failFetch = true;
bridge.postMessage({ cmd: "plugin:app|name", callback: 1, error: 2, payload: {} });
setTimeout(() => {
  texts.length = 0;
  for (const [i, p] of [...payloads, big, buffer].entries()) {
    bridge.postMessage({ cmd: "plugin:app|name", callback: 1, error: 2, payload: p, options: { headers: { x: "y" } } });
    const text = texts.pop();
    const want = JSON.stringify(p, plainReplacer);
    const at = text.indexOf('"payload":') + 10;
    check("message " + i, text.slice(at, at + want.length), want);
  }
  failsLikeStringify("message", () => bridge.postMessage({ cmd: "plugin:app|name", callback: 1, error: 2, payload: cyclic }));
  console.log(failures ? "FAILED" : "OK");
}, 10);
)";
  auto [status, output] = runNode("hlasivo-encoder", program);
  // Mismatches are only printed and leave the exit status at 0, so the status catches syntax
  // errors and uncaught exceptions, while the exact output catches wrong encodings.
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "OK\n");
}

// Where window.ipc.postMessage answers a promise of the engine's reply, the page's end takes
// "[callback id, value]" from it as JSON.parse reads it (a "__proto__" key stays an own
// member, as the custom protocol's answers have it) and ignores an empty reply.
TEST_F(BridgeTest, MessageTransportTakesAnswersFromTheEnginesReply) {
  // Each invoke is raced against a 50 ms timer, so a call that is never answered reports "pending"
  // instead of leaving the program without a result. The four replies are a value for the callback
  // id, a refusal for the error id, an id with no value, and an empty text. The escape in the
  // reply is decoded by JavaScript first, so the bridge receives the bare U+2028 character.
  const std::string program = messageTransportPage(view->setup().initScripts, R"(
let answer = () => "";
window.ipc = { postMessage: (text) => Promise.resolve(answer(JSON.parse(text))) };
)",
                                                   R"(
const settle = (p) => Promise.race([p.then((v) => ["resolved", v], (e) => ["rejected", e]),
                                    new Promise((r) => setTimeout(() => r(["pending"]), 50))]);
(async () => {
  const out = [];
  answer = (m) => "[" + m.callback + ',{"__proto__":{"x":1},"a":[1,"\u2028"]}]';
  const [state, value] = await settle(bridge.invoke("plugin:app|name"));
  out.push(state, Object.getPrototypeOf(value) === Object.prototype, JSON.stringify(value.__proto__), value.a[1] === "\u2028");
  answer = (m) => "[" + m.error + ',"refused"]';
  out.push(...await settle(bridge.invoke("plugin:app|name")));
  answer = (m) => "[" + m.callback + "]";
  out.push(...await settle(bridge.invoke("plugin:app|name")));
  answer = () => "";
  out.push(...await settle(bridge.invoke("plugin:app|name")));
  console.log(JSON.stringify(out));
})();
)");
  auto [status, output] = runNode("hlasivo-reply", program);
  EXPECT_EQ(status, 0) << output;
  // The null belongs to the reply that had an id and no value: JSON.stringify writes an undefined
  // array element as null.
  EXPECT_EQ(output, R"(["resolved",true,"{\"x\":1}",true,"rejected","refused","resolved",null,"pending"])"
                    "\n");
}

// A custom-protocol call answered that its request came without an Origin (an engine that
// leaves the header out) goes by message instead, and so does every later call; any other
// failure, or a command's own error of the same text, is the call's answer.
TEST_F(BridgeTest, CallsAnsweredWithoutTheirOriginGoByMessage) {
  const std::string program = messageTransportPage(view->setup().initScripts, R"(
window.Headers = new Response("").headers.constructor;
let reply = null, fetches = 0, messages = 0;
window.fetch = () => {
  fetches++;
  return Promise.resolve(new Response(reply.body, { status: reply.status,
      headers: { "Content-Type": "text/plain", ...(reply.kind ? { "Hlasivo-Response": reply.kind } : {}) } }));
};
window.ipc = { postMessage: (text) => { messages++; return Promise.resolve("[" + JSON.parse(text).callback + ',"by message"]'); } };
)",
                                                   R"(
const settle = (p) => p.then((v) => "resolved " + v, (e) => "rejected " + (e && e.message || e));
(async () => {
  const out = [];
  for (const r of [{ status: 500, body: "missing Hlasivo-Invoke-Key header" },
                   { status: 200, kind: "error", body: "missing Origin header" },
                   { status: 500, body: "missing Origin header" },
                   { status: 500, body: "missing Hlasivo-Invoke-Key header" }]) {
    reply = r;
    const [f, m] = [fetches, messages];
    out.push(await settle(bridge.invoke("plugin:app|name")) + " fetch " + (fetches - f) + " message " + (messages - m));
  }
  console.log(out.join("; "));
})();
)");
  auto [status, output] = runNode("hlasivo-origin", program);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output,
            "rejected missing Hlasivo-Invoke-Key header fetch 1 message 0; "
            "rejected missing Origin header fetch 1 message 0; "
            "resolved by message fetch 1 message 1; "
            "resolved by message fetch 0 message 1\n");
}

// Callback ids are random: an id that a live callback holds is never handed out again, so
// calls in flight never share one (here the random source repeats itself on purpose).
TEST_F(BridgeTest, CallbackIdsOfLiveCallbacksNeverRepeat) {
  // The first 64-element fill is all fives, so once one callback holds 5 the remaining values of
  // that pool are unusable. A second fill of 64 gives 1200 to 1263. The three invokes start in one
  // synchronous map and the replies arrive through promises, so their callbacks are live together.
  const std::string program = messageTransportPage(view->setup().initScripts, R"(
let fills = 0;
Object.defineProperty(globalThis, "crypto", { value: { getRandomValues(a) {
  // The first pool of ids is one value over and over; later ones are all different.
  if (a.length === 64 && fills++ === 0) a.fill(5);
  else for (let i = 0; i < a.length; i++) a[i] = 1000 + 100 * fills + i;
  return a;
} } });
const ids = [];
window.ipc = { postMessage: (text) => {
  const m = JSON.parse(text);
  ids.push(m.callback, m.error);
  return Promise.resolve("[" + m.callback + "," + m.payload.n + "]");
} };
)",
                                                   R"(
Promise.all([1, 2, 3].map((n) => bridge.invoke("plugin:app|name", { n }))).then((values) => {
  console.log(JSON.stringify(values), new Set(ids).size === ids.length);
}, (e) => console.log("rejected", e));
)");
  auto [status, output] = runNode("hlasivo-ids", program);
  EXPECT_EQ(status, 0) << output;
  // The values show that each reply reached its own call, and "true" that the ids sent, two per
  // call, were all different.
  EXPECT_EQ(output, "[1,2,3] true\n");
}

// Long byte arrays reach the page as the same array of numbers as the literal gives, through
// the bridge object's decoder, which takes the engine's functions at document start (with
// base64 into bytes and without), so that a page that replaces them later still gets its bytes.
TEST_F(BridgeTest, LongByteArraysReachThePageAsTheSameArray) {
  const std::string decoder = bridge->bridgeExpression() + ".bytesFromBase64";
  EXPECT_EQ(byteArrayValue(std::string("\x00\x07\xff", 3), decoder), "[0,7,255]");
  EXPECT_EQ(byteArrayValue(std::string(4095, '\x07'), decoder).rfind("[7,7,", 0), 0u);
  EXPECT_EQ(byteArrayValue(std::string(4096, '\x07'), decoder).rfind(decoder + "(\"", 0), 0u);
  std::string cases;
  for (size_t size : {0, 1, 2, 3, 4095, 4096, 4097, 4098, 100000}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 7) & 255);
    std::string literal = "[";
    for (size_t i = 0; i < size; ++i) literal += (i ? "," : "") + std::to_string((unsigned char)bytes[i]);
    literal += "]";
    cases += "{ const got = " + byteArrayValue(bytes, decoder) + ", want = " + literal +
             ";\n  if (!Array.isArray(got) || JSON.stringify(got) !== JSON.stringify(want)) { failures++; "
             "console.log('size " +
             std::to_string(size) + "'); } }\n";
  }
  const std::string later = "Uint8Array.fromBase64 = window.atob = () => { throw new Error('replaced'); };\n";
  for (const std::string engine : {"", "Uint8Array.fromBase64 = (s) => new Uint8Array(Buffer.from(s, 'base64'));\n"}) {
    auto [status, output] = runNode(
        "hlasivo-bytes",
        messageTransportPage(view->setup().initScripts, engine,
                             "let failures = 0;\n" + later + cases + "console.log(failures ? 'FAILED' : 'OK');\n"));
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "OK\n") << (engine.empty() ? "through atob" : "through fromBase64");
  }
}

}  // namespace
}  // namespace hlasivo
