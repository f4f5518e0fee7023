// The DevTools protocol of a Chromium started with --remote-debugging-pipe: requests on fd 3,
// answers and events on fd 4, one JSON message per NUL-ended record. Every request is answered
// within a bound.
export function within(promise, ms, what) {
  return Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer`)), ms))]);
}

export class DevTools {
  constructor(child, { timeout = 15000 } = {}) {
    this.child = child;
    this.timeout = timeout;
    this.nextId = 1;
    this.waiting = new Map();
    this.handlers = [];
    let buffer = '';
    child.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id && this.waiting.has(message.id)) {
          const { resolve, reject } = this.waiting.get(message.id);
          this.waiting.delete(message.id);
          if (message.error) reject(new Error(JSON.stringify(message.error)));
          else resolve(message.result);
        } else if (message.method) {
          for (const handler of this.handlers) handler(message);
        }
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return within(new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject })), this.timeout, method);
  }
  on(handler) {
    this.handlers.push(handler);
  }
}
