// Answers the path differential test with Node's own path module.
// Usage: node path_oracle.js <request.json>
//   request: [{ "style": "posix" | "win32", "op": name, "args": [...] }...]
//   answer:  [result...] on standard output, as JSON
'use strict';
const fs = require('fs');
const path = require('path');

const request = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const answer = request.map(({ style, op, args }) => {
  const p = path[style];
  switch (op) {
    case 'normalize': return p.normalize(args[0]);
    case 'join': return p.join(...args);
    case 'resolve': return p.resolve(...args);  // the first argument stands for the current folder
    case 'dirname': return p.dirname(args[0]);
    case 'basename': return args.length > 1 ? p.basename(args[0], args[1]) : p.basename(args[0]);
    case 'extname': return p.extname(args[0]);
    case 'isAbsolute': return p.isAbsolute(args[0]);
    default: throw new Error('unknown operation ' + op);
  }
});
process.stdout.write(JSON.stringify(answer));
