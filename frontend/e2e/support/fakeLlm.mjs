// A local language model on loopback for the browser tests: it lists one
// model, answers chat completions with what `answer` makes of each request
// body, and is set in the page's storage as the verified local configuration.
import { startHttpServer } from './fakePeers.mjs';

export const FAKE_LLM_MODEL = 'qwen2.5:7b';

/** `answer(body)` gives the assistant's message content (a text) for one chat request. */
export function startFakeLlm(answer) {
  return startHttpServer(async (req, body) => {
    if (req.url === '/api/tags') return { json: { models: [{ name: FAKE_LLM_MODEL, size: 1 }] } };
    if (req.url === '/v1/models') return { json: { object: 'list', data: [{ id: FAKE_LLM_MODEL, object: 'model' }] } };
    if (req.method === 'POST' && req.url === '/v1/chat/completions') {
      const content = await answer(body);
      return { json: { id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] } };
    }
    return { status: 404, json: {} };
  });
}

/** Makes the fake on `port` the page's local model, already probed. */
export async function useFakeLlm(page, port) {
  const base = `http://127.0.0.1:${port}/v1`;
  await page.evaluate(
    ([b, m]) => {
      localStorage.setItem('velto.llm.providerId', 'ollama');
      localStorage.setItem('velto.llm.baseUrl', b);
      localStorage.setItem('velto.llm.model', m);
      localStorage.setItem('velto.llm.connectionVerifiedFingerprint', ['ollama', b, m, ''].join('\u0000'));
    },
    [base, FAKE_LLM_MODEL],
  );
}

/** The last user message of a chat request body. */
export function lastUserMessage(body) {
  const req = JSON.parse(body.toString('utf8'));
  return req.messages.filter((m) => m.role === 'user').pop()?.content ?? '';
}

const POLISH_MARKER = '语段内换行保留）：\n';

/** The segment lines an export polish request sends, or null for any other request. */
export function polishRequestLines(user) {
  const at = user.lastIndexOf(POLISH_MARKER);
  return at < 0 ? null : user.slice(at + POLISH_MARKER.length).split('\u001e');
}
