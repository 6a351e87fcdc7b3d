// One coordinator keeps the readiness of the speech engines and the language
// model fresh (start-up, project open, window focus, just before a
// transcription) so that the top-bar chips, the settings banners and the
// transcription preflight agree. The features that own those states register
// their refreshers here; with none registered a refresh only stamps a new
// snapshot.
import { createStore } from 'zustand/vanilla';

export type EnvironmentCapabilityReason = 'app-init' | 'app-focus' | 'project-open' | 'transcribe-preflight' | 'manual';

/** What the coordinator needs of the local ASR presentation. */
export interface EnvironmentCapabilityPresentation {
  blockReason: string | null;
}

export interface EnvironmentCapabilitySnapshot {
  generation: number;
  /** Why a local transcription cannot start, or null. */
  blockReason: string | null;
  presentation: EnvironmentCapabilityPresentation | null;
  refreshedAtMs: number;
}

export interface EnvironmentCapabilityDeps {
  refreshAsrHealth?: (opts: { touchUi: boolean }) => unknown;
  refreshModelCacheInfo?: (opts: { touchUi: boolean }) => unknown;
  /** `updateSteps`: whether the visible steps of the set-up diagnosis follow this run. */
  refreshSetupDiagnosis?: (opts: { touchUi: boolean; updateSteps: boolean }) => unknown;
  notifyLlmSettingsChanged?: () => void;
  notifyOnlineSttSettingsChanged?: () => void;
  refreshOllamaDetection?: () => unknown;
  /** The presentation from the last health result and the cache and ASR overlays. */
  buildPresentation?: () => EnvironmentCapabilityPresentation | null;
  isTranscribing?: () => boolean;
}

export interface EnvironmentCapabilityRefreshOptions {
  touchUi?: boolean;
  force?: boolean;
}

export interface EnvironmentCapabilityState {
  snapshot: EnvironmentCapabilitySnapshot | null;
  generation: number;
  refreshing: boolean;
  lastFocusRefreshAtMs: number | null;
}

export const APP_FOCUS_REFRESH_MIN_INTERVAL_MS = 5_000;
export const PROJECT_OPEN_REFRESH_DELAY_MS = 300;
export const PREFLIGHT_MAX_STALENESS_MS = 10_000;

export const environmentCapabilityStore = createStore<EnvironmentCapabilityState>()(() => ({
  snapshot: null,
  generation: 0,
  refreshing: false,
  lastFocusRefreshAtMs: null,
}));

const registrations: Array<{ deps: EnvironmentCapabilityDeps }> = [];
// One refresh at a time for the page: a caller meanwhile joins it.
let inFlight: Promise<EnvironmentCapabilitySnapshot | null> | null = null;

/** Adds a feature's refreshers; later registrations win field by field. Returns the removal. */
export function registerEnvironmentCapabilityDeps(deps: EnvironmentCapabilityDeps): () => void {
  const entry = { deps };
  registrations.push(entry);
  return () => {
    const i = registrations.indexOf(entry);
    if (i >= 0) registrations.splice(i, 1);
  };
}

export function hasRegisteredEnvironmentCapabilityDeps(): boolean {
  return registrations.length > 0;
}

function registeredDeps(): EnvironmentCapabilityDeps {
  const merged: EnvironmentCapabilityDeps = {};
  for (const r of registrations) Object.assign(merged, stripUndefined(r.deps));
  return merged;
}

function stripUndefined(d: EnvironmentCapabilityDeps): EnvironmentCapabilityDeps {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(d)) if (v !== undefined) out[k] = v;
  return out as EnvironmentCapabilityDeps;
}

export function getEnvironmentCapabilitySnapshot(): EnvironmentCapabilitySnapshot | null {
  return environmentCapabilityStore.getState().snapshot;
}

/**
 * The presentation changed between refreshes (a model applied, a companion
 * restarted, a preparation ended): the snapshot's block reason follows it, so
 * a start right after does not meet the reason of before. Not while a
 * transcription runs (a busy companion looks degraded).
 */
export function followEnvironmentPresentation(presentation: EnvironmentCapabilityPresentation, transcribing: boolean): void {
  const { snapshot, generation } = environmentCapabilityStore.getState();
  if (!snapshot || transcribing || snapshot.blockReason === presentation.blockReason) return;
  environmentCapabilityStore.setState({ snapshot: { ...snapshot, generation: generation + 1, blockReason: presentation.blockReason, presentation }, generation: generation + 1 });
}

/** The block reason of the last snapshot; the workspace prefers it over its own presentation. */
export function getEnvironmentCapabilityBlockReason(): string | null {
  return environmentCapabilityStore.getState().snapshot?.blockReason ?? null;
}

async function settle(step: () => unknown, what: string): Promise<void> {
  try {
    await step();
  } catch (err) {
    // One failing refresher must not keep the others or the snapshot from updating.
    console.warn(`[env-capability] ${what} failed`, err);
  }
}

async function runRefresh(
  reason: EnvironmentCapabilityReason,
  deps: EnvironmentCapabilityDeps,
  options: EnvironmentCapabilityRefreshOptions,
): Promise<EnvironmentCapabilitySnapshot | null> {
  if (reason === 'project-open' || reason === 'app-init') {
    await settle(() => deps.notifyLlmSettingsChanged?.(), 'llm notify');
    await settle(() => deps.notifyOnlineSttSettingsChanged?.(), 'online notify');
  }
  if (deps.refreshOllamaDetection) await settle(() => deps.refreshOllamaDetection?.(), 'ollama detection');
  const touchUi = options.touchUi ?? reason === 'app-init';
  const updateSteps = reason !== 'transcribe-preflight' && reason !== 'app-focus';
  if (deps.refreshAsrHealth) await settle(() => deps.refreshAsrHealth?.({ touchUi }), 'asr health');
  if (deps.refreshModelCacheInfo) await settle(() => deps.refreshModelCacheInfo?.({ touchUi }), 'model cache');
  if (deps.refreshSetupDiagnosis) await settle(() => deps.refreshSetupDiagnosis?.({ touchUi, updateSteps }), 'setup diagnosis');
  let presentation: EnvironmentCapabilityPresentation | null = null;
  try {
    presentation = deps.buildPresentation?.() ?? null;
  } catch (err) {
    console.warn('[env-capability] presentation failed', err);
    presentation = environmentCapabilityStore.getState().snapshot?.presentation ?? null;
  }
  const generation = environmentCapabilityStore.getState().generation + 1;
  const snapshot: EnvironmentCapabilitySnapshot = {
    generation,
    blockReason: presentation?.blockReason ?? null,
    presentation,
    refreshedAtMs: Date.now(),
  };
  environmentCapabilityStore.setState({ snapshot, generation });
  return snapshot;
}

/**
 * Refreshes the capability snapshot, or gives the current one: a focus
 * refresh runs at most every 5 s, a refresh in flight is shared, and nothing
 * is refreshed while a transcription runs (a busy companion looks degraded).
 */
export function runEnvironmentCapabilityRefresh(
  reason: EnvironmentCapabilityReason,
  deps: EnvironmentCapabilityDeps = {},
  options: EnvironmentCapabilityRefreshOptions = {},
): Promise<EnvironmentCapabilitySnapshot | null> {
  const state = environmentCapabilityStore.getState();
  const now = Date.now();
  if (reason === 'app-focus' && !options.force) {
    const last = state.lastFocusRefreshAtMs;
    if (last !== null && now - last < APP_FOCUS_REFRESH_MIN_INTERVAL_MS) return Promise.resolve(state.snapshot);
  }
  if (inFlight) return inFlight;
  const effective: EnvironmentCapabilityDeps = { ...stripUndefined(deps), ...registeredDeps() };
  let transcribing = false;
  try {
    transcribing = effective.isTranscribing?.() === true;
  } catch {
    transcribing = false;
  }
  if (transcribing) return Promise.resolve(state.snapshot);
  if (reason === 'app-focus') environmentCapabilityStore.setState({ lastFocusRefreshAtMs: now });
  environmentCapabilityStore.setState({ refreshing: true });
  const run = runRefresh(reason, effective, options).finally(() => {
    inFlight = null;
    environmentCapabilityStore.setState({ refreshing: false });
  });
  inFlight = run;
  return run;
}

/** For the transcription preflight: a snapshot no older than `maxStalenessMs`. */
export async function awaitEnvironmentCapabilityRefresh(
  maxStalenessMs: number = PREFLIGHT_MAX_STALENESS_MS,
): Promise<EnvironmentCapabilitySnapshot | null> {
  if (inFlight) return inFlight;
  const snapshot = environmentCapabilityStore.getState().snapshot;
  if (snapshot && Date.now() - snapshot.refreshedAtMs < maxStalenessMs) return snapshot;
  if (!hasRegisteredEnvironmentCapabilityDeps()) return snapshot;
  return runEnvironmentCapabilityRefresh('transcribe-preflight', {}, { touchUi: false });
}

// The schedule of the sync hook, kept here so it runs without React; one per
// page (its start-up refresh runs once).
const syncSchedule: {
  appInitDone: boolean;
  lastProjectId: string | null;
  projectOpenTimer: ReturnType<typeof setTimeout> | null;
} = {
  appInitDone: false,
  lastProjectId: null,
  projectOpenTimer: null,
};

/** Once per page life. */
export function scheduleAppInitCapabilityRefresh(deps?: EnvironmentCapabilityDeps): void {
  if (syncSchedule.appInitDone) return;
  syncSchedule.appInitDone = true;
  void runEnvironmentCapabilityRefresh('app-init', deps, { touchUi: true });
}

/** A change to another open project refreshes 300 ms later; a newer change restarts the wait. */
export function noteCapabilityProjectChange(projectId: string | null, deps?: EnvironmentCapabilityDeps): void {
  const id = projectId?.trim() ? projectId : null;
  if (id === null) {
    syncSchedule.lastProjectId = null;
    return;
  }
  if (id === syncSchedule.lastProjectId) return;
  syncSchedule.lastProjectId = id;
  if (syncSchedule.projectOpenTimer !== null) clearTimeout(syncSchedule.projectOpenTimer);
  syncSchedule.projectOpenTimer = setTimeout(() => {
    syncSchedule.projectOpenTimer = null;
    void runEnvironmentCapabilityRefresh('project-open', deps);
  }, PROJECT_OPEN_REFRESH_DELAY_MS);
}

export function noteCapabilityWindowFocus(deps?: EnvironmentCapabilityDeps): void {
  void runEnvironmentCapabilityRefresh('app-focus', deps, { touchUi: false });
}

/** For tests: no snapshot, no registrations, no schedule. */
export function resetEnvironmentCapabilityForTests(): void {
  registrations.length = 0;
  inFlight = null;
  syncSchedule.appInitDone = false;
  syncSchedule.lastProjectId = null;
  if (syncSchedule.projectOpenTimer !== null) clearTimeout(syncSchedule.projectOpenTimer);
  syncSchedule.projectOpenTimer = null;
  environmentCapabilityStore.setState({ snapshot: null, generation: 0, refreshing: false, lastFocusRefreshAtMs: null });
}
