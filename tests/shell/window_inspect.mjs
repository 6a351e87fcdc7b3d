// Runs one expression in the window's page through WebKit's remote
// inspector (the application started with WEBKIT_INSPECTOR_HTTP_SERVER) and
// prints its value as JSON. A promise is awaited.
//   node --experimental-websocket window_inspect.mjs HOST:PORT 'expression'
const [host, expression] = process.argv.slice(2);
const socket = new WebSocket(`ws://${host}/socket/1/1/WebPage`);
let nextId = 1;
let target = null;
const waiting = new Map();

function toTarget(method, params) {
  const id = nextId++;
  const message = JSON.stringify({ id, method, params });
  socket.send(JSON.stringify({ id: nextId++, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }));
  return new Promise((resolve) => waiting.set(id, resolve));
}

const timer = setTimeout(() => {
  console.error('no answer from the page');
  process.exit(2);
}, 30_000);

socket.addEventListener('message', async (event) => {
  const m = JSON.parse(String(event.data));
  if (m.method === 'Target.targetCreated' && target === null) {
    target = m.params.targetInfo.targetId;
    const slot = `__veltoProbe${Date.now()}`;
    await toTarget('Runtime.evaluate', {
      expression: `Promise.resolve().then(() => (${expression})).then((v) => { window.${slot} = { ok: true, v }; }, (e) => { window.${slot} = { ok: false, v: String(e) }; }); 0`,
    });
    for (;;) {
      const r = await toTarget('Runtime.evaluate', { expression: `JSON.stringify(window.${slot} ?? null)`, returnByValue: true });
      const text = r.result?.result?.value;
      if (typeof text === 'string' && text !== 'null') {
        console.log(text);
        clearTimeout(timer);
        socket.close();
        return;
      }
      await new Promise((res) => setTimeout(res, 100));
    }
  }
  if (m.method === 'Target.dispatchMessageFromTarget') {
    const inner = JSON.parse(m.params.message);
    if (inner.id !== undefined && waiting.has(inner.id)) {
      waiting.get(inner.id)(inner);
      waiting.delete(inner.id);
    }
  }
});
socket.addEventListener('error', (e) => {
  console.error(String(e.message ?? e));
  process.exit(2);
});
