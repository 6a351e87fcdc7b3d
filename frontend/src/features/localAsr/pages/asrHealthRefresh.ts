// The health refresh: one request at a time, the commit rules that keep a
// background failure from flickering the chips, and the supervisor's
// snapshot with its launch report.
import { ASR_BASE_URL, isShellRuntime } from '../../../config/env';
import { fetchAsrSupervisorSnapshot } from '../ipc/asrApi';
import { parseAsrHealthJson } from '../services/asrHealthCapabilities';
import { isIdleStopped, launchReportFromSupervisor } from '../services/asrLaunchReport';
import { isAsrPrepareOrSeedingActive } from '../services/asrPrepareActivityGate';
import { companionUrl, loopbackFetch } from '../services/loopbackFetch';
import type { AsrHealthRefreshResult, AsrHealthStore } from '../stores/asrHealthStore';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import { logDesktopUi } from '../../../services/desktopUiLog';
import { sleep } from '../../../utils/sleep';

export const BROWSER_PREVIEW_HEALTH_DETAIL = '浏览器预览不检测本机 ASR；请在桌面应用中查看侧车状态。';
const CHECKING_MIN_VISIBLE_MS = 400;


async function fetchJson(path: string, timeoutMs: number, base: string): Promise<{ status: number; json: unknown; parsed: boolean }> {
  const res = await loopbackFetch(companionUrl(path, base), { signal: AbortSignal.timeout(timeoutMs), loopbackTimeoutMs: timeoutMs });
  const text = await res.text();
  try {
    return { status: res.status, json: JSON.parse(text) as unknown, parsed: true };
  } catch {
    return { status: res.status, json: null, parsed: false };
  }
}

/** GET /health once; the parsed capabilities and the raw JSON, or null. */
export async function fetchAsrHealthCaps(base: string = ASR_BASE_URL): Promise<{ json: unknown; caps: ReturnType<typeof parseAsrHealthJson> } | null> {
  try {
    const r = await fetchJson('/health', 8_000, base);
    if (r.status < 200 || r.status >= 300) return null;
    const caps = parseAsrHealthJson(r.json);
    return caps ? { json: r.json, caps } : null;
  } catch {
    return null;
  }
}

/** Reads /health every `intervalMs` until the predicate holds or the deadline passes. */
export async function pollLoopbackHealthUntil(
  o: { deadlineMs?: number; intervalMs?: number; predicate?: (caps: NonNullable<ReturnType<typeof parseAsrHealthJson>>) => boolean; signal?: AbortSignal } = {},
): Promise<boolean> {
  const deadline = Date.now() + (o.deadlineMs ?? 90_000);
  const predicate = o.predicate ?? ((c) => c.funasr_ready);
  while (Date.now() < deadline) {
    if (o.signal?.aborted) return false;
    const r = await fetchAsrHealthCaps();
    if (r?.caps && predicate(r.caps)) return true;
    await sleep(o.intervalMs ?? 1_000);
  }
  return false;
}

export interface HealthRefreshDeps {
  store: AsrHealthStore;
  /** Takes the /health and GET / JSONs into the catalog. */
  syncCatalog(healthJson: unknown, rootJson: unknown): void;
  base?: string;
}

export interface HealthRefresher {
  refreshAsrHealth(opts?: { touchUi?: boolean }): Promise<AsrHealthRefreshResult>;
  refreshSupervisor(): Promise<void>;
  getLastAsrHealthRefreshResult(): AsrHealthRefreshResult | null;
}

export function createHealthRefresher(deps: HealthRefreshDeps): HealthRefresher {
  const { store } = deps;
  const base = deps.base ?? ASR_BASE_URL;
  const healthUrl = companionUrl('/health', base);
  let inFlight: Promise<AsrHealthRefreshResult> | null = null;

  const refreshSupervisor = async () => {
    if (!isShellRuntime()) return;
    try {
      const snap = await fetchAsrSupervisorSnapshot();
      store.setState({ supervisor: snap, launchReport: launchReportFromSupervisor(snap) });
    } catch {
      store.setState({ launchReport: null });
    }
  };

  const probe = async (): Promise<AsrHealthRefreshResult> => {
    let r: { status: number; json: unknown; parsed: boolean };
    try {
      r = await fetchJson('/health', 8_000, base);
    } catch (err) {
      return { health: 'error', detail: `无法连接 ${healthUrl}：${failureText(err)}`, caps: null, healthJson: null, rootJson: null };
    }
    if (r.status < 200 || r.status >= 300) {
      return {
        health: 'error',
        detail: `无法访问 ${healthUrl}（HTTP ${r.status}）。请先在本机启动 ASR：见说明中「启动本地 ASR」一节。`,
        caps: null,
        healthJson: r.json,
        rootJson: null,
      };
    }
    const caps = r.parsed ? parseAsrHealthJson(r.json) : null;
    if (!caps) {
      return {
        health: 'error',
        detail: `无法解析 ${healthUrl} 的能力字段（响应格式不符合 velto-asr /health 契约）。`,
        caps: null,
        healthJson: r.json,
        rootJson: null,
      };
    }
    let rootJson: unknown = null;
    try {
      const root = await fetchJson('/', 5_000, base);
      if (root.status >= 200 && root.status < 300 && root.parsed) rootJson = root.json;
    } catch {
      rootJson = null;
    }
    deps.syncCatalog(r.json, rootJson);
    return { health: 'ok', detail: '', caps, healthJson: r.json, rootJson };
  };

  const run = async (touchUi: boolean): Promise<AsrHealthRefreshResult> => {
    if (!isShellRuntime()) {
      const result: AsrHealthRefreshResult = { health: 'ok', detail: BROWSER_PREVIEW_HEALTH_DETAIL, caps: null, healthJson: null, rootJson: null };
      store.setState({ health: 'ok', detail: result.detail, caps: null, last: result, refreshedAtMs: Date.now() });
      return result;
    }
    const started = Date.now();
    const before = store.getState();
    if (touchUi) store.setState({ health: 'checking', detail: '' });
    const result = await probe();
    await refreshSupervisor();
    const s = store.getState();
    // A background failure is kept from flickering the chips, except when the
    // supervisor says why: stopped by the idle timer is a state, not a blip.
    const commit =
      result.health === 'ok' || (!isAsrPrepareOrSeedingActive() && (touchUi || s.lastGood === null || isIdleStopped(s.supervisor)));
    if (touchUi) {
      const left = started + CHECKING_MIN_VISIBLE_MS - Date.now();
      if (left > 0) await sleep(left);
    }
    const patch: Partial<ReturnType<AsrHealthStore['getState']>> = { last: result, refreshedAtMs: Date.now() };
    if (result.health === 'ok') patch.lastGood = result;
    if (commit) Object.assign(patch, { health: result.health, detail: result.detail, caps: result.caps });
    // Each change of the committed state is logged: support reads when the companion came and went.
    if (commit && result.health !== s.health) logDesktopUi('INFO', `asr health ${result.health}`);
    else if (touchUi) Object.assign(patch, { health: before.health, detail: before.detail, caps: before.caps });
    store.setState(patch);
    return result;
  };

  return {
    refreshAsrHealth(opts = {}) {
      if (inFlight) return inFlight;
      inFlight = run(opts.touchUi ?? true).finally(() => {
        inFlight = null;
      });
      return inFlight;
    },
    refreshSupervisor,
    getLastAsrHealthRefreshResult: () => store.getState().last,
  };
}
