// Detection of the local Ollama server, one at a time, shown through a port
// that the runtime store's module fills (stores/llmEnvRuntimeStore). A
// server that answers with the configured model verifies a saved local
// configuration.
import { commandErrorMessage } from '../../ipc/commandError';
import { ollamaDetectStatus } from '../../ipc/llmApi';
import type { OllamaDetectResponse } from '../../ipc/types/llm';
import { effectiveLlmConfig, isLlmConfigDraftDirty, isOllamaTagsReady, type LlmConfigDraft } from './llmEnvStatus';
import { isLoopbackHttpBaseUrl } from './llmLoopbackUrl';
import { isLocalLoopbackLlmConfig, markLlmConnectionVerified, readLlmRuntimeConfigFromStorage, type LlmRuntimeConfig } from './llmRuntimeStorage';
import { sleep } from '../../utils/sleep';

/** The busy state stays visible at least this long, so a fast answer does not flicker. */
export const OLLAMA_DETECT_MIN_BUSY_MS = 400;
const DEFAULT_TAGS_URL = 'http://127.0.0.1:11434/api/tags';

/** The tag list next to a loopback base URL; none (the back end's default) otherwise. */
export function ollamaTagsUrlFor(config: Pick<LlmRuntimeConfig, 'baseUrl'>): string | undefined {
  if (!isLoopbackHttpBaseUrl(config.baseUrl)) return undefined;
  const url = `${new URL(config.baseUrl.trim()).origin}/api/tags`;
  return url === DEFAULT_TAGS_URL ? undefined : url;
}

// One detection at a time for the page: the running one and its configuration,
// and the key ensureLlmOllamaDetect last started.
let running: Promise<OllamaDetectResponse> | null = null;
let runningFor: string | null = null;
let lastKey: string | null = null;

/** Where a detection shows: the last reply and whether one runs. */
export interface OllamaDetectPort {
  write(patch: { ollamaDetect?: OllamaDetectResponse | null; ollamaDetectBusy: boolean }): void;
  last(): OllamaDetectResponse | null;
}

function configKey(c: LlmRuntimeConfig): string {
  return `${c.providerId}|${c.baseUrl}|${c.model}`;
}


/**
 * One detection at a time: a call for the same configuration joins the
 * running one, a call for another configuration follows it.
 */
export function runLlmOllamaDetect(port: OllamaDetectPort, opts: { configDraft?: LlmConfigDraft | null } = {}): Promise<OllamaDetectResponse> {
  const config = effectiveLlmConfig(readLlmRuntimeConfigFromStorage(), opts.configDraft);
  if (running) {
    if (runningFor === configKey(config)) return running;
    return running.then(
      () => runLlmOllamaDetect(port, opts),
      () => runLlmOllamaDetect(port, opts),
    );
  }
  const started = Date.now();
  runningFor = configKey(config);
  port.write({ ollamaDetectBusy: true });
  running = (async () => {
    let reply: OllamaDetectResponse;
    try {
      reply = await ollamaDetectStatus(config.model, ollamaTagsUrlFor(config));
    } catch (err) {
      reply = { reachable: false, modelCount: 0, hasQwen25_7b: false, message: commandErrorMessage(err) };
    }
    const rest = OLLAMA_DETECT_MIN_BUSY_MS - (Date.now() - started);
    if (rest > 0) await sleep(rest);
    port.write({ ollamaDetect: reply, ollamaDetectBusy: false });
    // Only a configuration that is stored (now: it may have been saved while
    // the detection ran) is marked; an unsaved draft must not take the mark
    // away from what is stored.
    const storedNow = readLlmRuntimeConfigFromStorage();
    if (reply.reachable && isOllamaTagsReady(reply) && isLocalLoopbackLlmConfig(config) && !isLlmConfigDraftDirty(storedNow, config)) {
      markLlmConnectionVerified(storedNow);
    }
    return reply;
  })().finally(() => {
    running = null;
    runningFor = null;
  });
  return running;
}

/** Starts a detection unless one runs or one already answered for the same key. */
export function ensureLlmOllamaDetectRun(port: OllamaDetectPort, opts: { refreshSeq: number | string; configDraft?: LlmConfigDraft | null }): void {
  const d = opts.configDraft;
  const key = d ? `${opts.refreshSeq}|${d.providerId}|${d.baseUrl}|${d.model}` : String(opts.refreshSeq);
  if (running) return;
  if (key === lastKey && port.last() !== null) return;
  lastKey = key;
  void runLlmOllamaDetect(port, { configDraft: d ?? null });
}

export function resetLlmOllamaDetectRunForTests(port: OllamaDetectPort): void {
  running = null;
  runningFor = null;
  lastKey = null;
  port.write({ ollamaDetect: null, ollamaDetectBusy: false });
}
