// Answers batches of questions from the C++ differential tests with reference
// implementations: Node's WHATWG URL class, TextDecoder, and the urlpattern-polyfill package.
// Usage: node oracle.js <request.json>   (the answer is written to standard output as JSON)
//   request: { "kind": "url", "inputs": [text...] }
//          | { "kind": "utf8", "inputs": [hex bytes...] }
//          | { "kind": "percent", "inputs": [text...] }
//          | { "kind": "regex", "inputs": [{ "pattern": text, "subjects": [text...] }...] }
//          | { "kind": "pattern", "inputs": [{ "pattern": text or init dictionary, "urls": [text...] }...] }
'use strict';
const fs = require('fs');
const querystring = require('querystring');
const { URLPattern } = require('urlpattern-polyfill/urlpattern');

const COMPONENTS = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];

function urlAnswer(text) {
  let u;
  try {
    u = new URL(text);
  } catch {
    return null;
  }
  return {
    href: u.href, protocol: u.protocol, username: u.username, password: u.password, host: u.host,
    hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash, origin: u.origin,
  };
}

function utf8Answer(hex) {
  const bytes = Buffer.from(hex, 'hex');
  return new TextDecoder('utf-8', { fatal: false, ignoreBOM: true }).decode(bytes);
}

// Node's lenient percent-decoder keeps a "%" without two hex digits; TextDecoder then
// replaces invalid UTF-8 with U+FFFD. The decoder reads one byte per character, so the
// text goes in as its UTF-8 bytes.
function percentAnswer(text) {
  const bytes = querystring.unescapeBuffer(Buffer.from(text, 'utf8').toString('latin1'), false);
  return new TextDecoder('utf-8', { fatal: false, ignoreBOM: true }).decode(bytes);
}

function regexAnswer({ pattern, subjects }) {
  let re;
  try {
    re = new RegExp(pattern, 'u');
  } catch (e) {
    return { error: String(e.message || e) };
  }
  return {
    matches: subjects.map((s) => {
      const m = re.exec(s);
      return m ? Array.from(m, (g) => (g === undefined ? null : g)) : null;
    }),
  };
}

function patternAnswer({ pattern, urls }) {
  let p;
  try {
    p = new URLPattern(pattern);
  } catch (e) {
    return { error: String(e.message || e) };
  }
  const components = {};
  for (const c of COMPONENTS) components[c] = p[c];
  const matches = urls.map((text) => {
    const r = p.exec(text);
    if (!r) return null;
    const groups = {};
    for (const c of COMPONENTS) {
      const g = {};
      for (const [k, v] of Object.entries(r[c].groups)) g[k] = v === undefined ? null : v;
      groups[c] = g;
    }
    return groups;
  });
  return { components, hasRegExpGroups: p.hasRegExpGroups, matches };
}

const request = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const answer = {
  url: urlAnswer,
  utf8: utf8Answer,
  percent: percentAnswer,
  regex: regexAnswer,
  pattern: patternAnswer,
}[request.kind];
if (!answer) {
  process.stderr.write(`unknown request kind ${request.kind}\n`);
  process.exit(2);
}
process.stdout.write(JSON.stringify(request.inputs.map(answer)));
