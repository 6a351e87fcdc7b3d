// Developer aid: the time a segment selection spends in each step. Off unless
// the stored key is "1"; driven from the console through
// window.__veltoSelectionProfile.
import { createDevProfileLines, createDevProfileSwitch, DEV_PROFILE_KEEP } from '../devProfileLog';

export const SELECTION_PROFILE_STORAGE_KEY = 'velto.dev.selectionLatencyProfile';
export const SELECTION_PROFILE_KEEP = DEV_PROFILE_KEEP;

export const SELECTION_PROFILE_SPANS = [
  'flushSelectedIdx',
  'firstPaint',
  'listChrome',
  'resolvePlan',
  'listScroll',
  'listScrollCorrect',
  'listCommit',
  'bandPaint',
  'viewport',
  'seek',
  'focus',
] as const;

export type SelectionProfileSpan = (typeof SELECTION_PROFILE_SPANS)[number];
export type SelectionProfileSource = 'list' | 'waveform';

export interface SelectionProfileHandle {
  span(name: SelectionProfileSpan, ms: number): void;
  /** Writes the line after one frame (list) or two (waveform). */
  finish(source: SelectionProfileSource): void;
}

export interface SelectionProfileConsole {
  enable(): void;
  disable(): void;
  enabled(): boolean;
  recent(): string[];
  print(): void;
}

const flag = createDevProfileSwitch(SELECTION_PROFILE_STORAGE_KEY);
// The selection profile of this page: its numbering, the selection being
// measured and an editor dispatch timed before it.
const selectionProfile: {
  sequence: number;
  active: SelectionProfileHandle | null;
  pendingEditorDispatch: { ms: number; at: number } | null;
} = {
  sequence: 0,
  active: null,
  pendingEditorDispatch: null,
};
const lines = createDevProfileLines();

const fmt = (ms: number) => `${ms.toFixed(1)}ms`;

/** The synchronous part of a selection, against the reference limit of 80 ms. */
export function selectionSyncPathTotal(spans: Partial<Record<SelectionProfileSpan, number>>): number {
  const v = (k: SelectionProfileSpan) => spans[k] ?? 0;
  const flush = v('flushSelectedIdx');
  const chrome = v('listChrome');
  return flush + (chrome > flush ? chrome : 0) + v('resolvePlan') + v('viewport') + v('seek') + v('focus');
}

export function formatSelectionProfileLine(
  seq: number,
  label: string,
  spans: Partial<Record<SelectionProfileSpan, number>>,
  totalMs: number,
): string {
  const parts = [`[selection-profile] #${seq}`, label];
  for (const name of SELECTION_PROFILE_SPANS) {
    const value = spans[name] ?? 0;
    if (value !== 0 || name === 'listCommit') parts.push(`${name}=${fmt(value)}`);
  }
  parts.push(`syncPathTotal=${fmt(selectionSyncPathTotal(spans))}`, `total=${fmt(totalMs)}`);
  return parts.join(' ');
}

const noopHandle: SelectionProfileHandle = { span: () => undefined, finish: () => undefined };

/**
 * The transcript applies a click's selection itself before the host hears
 * of it; that dispatch belongs to the profile the host then begins.
 */
export function noteTranscriptSelectionDispatch(ms: number): void {
  if (flag.on) selectionProfile.pendingEditorDispatch = { ms, at: performance.now() };
}

/** The selection being profiled, for painters that add their own span (bandPaint). */
export function activeSelectionProfile(): SelectionProfileHandle | null {
  return selectionProfile.active;
}

/** Starts one selection's profile; a no-op unless the profile is enabled. */
export function beginSelectionProfile(label: string): SelectionProfileHandle {
  if (!flag.on) return noopHandle;
  const start = performance.now();
  const spans: Partial<Record<SelectionProfileSpan, number>> = {};
  let done = false;
  const handle: SelectionProfileHandle = {
    span(name, ms) {
      if (!done && Number.isFinite(ms)) spans[name] = (spans[name] ?? 0) + ms;
    },
    finish(source) {
      if (done) return;
      done = true;
      const frames = source === 'waveform' ? 2 : 1;
      const emit = (left: number) => {
        if (left > 0) {
          requestAnimationFrame(() => emit(left - 1));
          return;
        }
        if (selectionProfile.active === handle) selectionProfile.active = null;
        selectionProfile.sequence += 1;
        lines.record(formatSelectionProfileLine(selectionProfile.sequence, label, spans, performance.now() - start));
      };
      emit(frames);
    },
  };
  selectionProfile.active = handle;
  const pending = selectionProfile.pendingEditorDispatch;
  selectionProfile.pendingEditorDispatch = null;
  if (pending && start - pending.at < 50) {
    handle.span('flushSelectedIdx', pending.ms);
    handle.span('listChrome', pending.ms);
  }
  return handle;
}

export const selectionProfileConsole: SelectionProfileConsole = {
  enable: () => flag.enable(),
  disable: () => flag.disable(),
  enabled: () => flag.on,
  recent: () => lines.recent(),
  print: () => lines.print(),
};
