// What happens, from any source, when a segment is selected: the editor's
// selection, whether the playhead seeks (a listen-jump), whether the
// waveform and the transcript scroll to it, and where focus goes.
import type { SegmentSelectAtOptions, SegmentSelectSource } from '../waveform/waveformViewMode';
import { isListKeyboardBurstStep, isWaveformKeyboardBurstStep, shouldFocusWaveformShellForSelectSource } from '../waveform/waveformViewMode';
import { isListSegmentSelectSource } from './segmentListSelectSource';
import type { SelectionProfileHandle } from './selectionLatencyProfile';

const SEEKING_SOURCES: ReadonlySet<SegmentSelectSource> = new Set(['waveform', 'waveformKeyboard', 'list', 'listAdvance', 'listKeyboard']);
const isWaveformSource = (s: SegmentSelectSource) => s === 'waveform' || s === 'waveformKeyboard';

export function shouldSeekOnSegmentSelect(source: SegmentSelectSource): boolean {
  return SEEKING_SOURCES.has(source);
}

export function shouldSeekAfterSegmentSelect(i: {
  source: SegmentSelectSource;
  idx: number;
  shiftKey?: boolean;
  toggle?: boolean;
  forceSeek?: boolean;
  editorPrimary: number;
  projectionPrimary: number;
}): boolean {
  if (i.shiftKey || i.toggle || !shouldSeekOnSegmentSelect(i.source)) return false;
  if (i.forceSeek) return true;
  const baseline = isListSegmentSelectSource(i.source) ? i.editorPrimary : i.projectionPrimary >= 0 ? i.projectionPrimary : i.editorPrimary;
  return i.idx !== baseline;
}

export function shouldRevealOnSegmentSelect(i: { source: SegmentSelectSource; idxChanged: boolean; forceSeek?: boolean }): boolean {
  if (i.source === 'contextMenu' || i.source === 'multiSelect') return false;
  if (isListSegmentSelectSource(i.source)) return true;
  if (i.forceSeek) return false;
  return i.idxChanged;
}

/** Distance from the current tier scroll to a segment's fit target; infinite while nothing is laid out. */
export function tierRevealScrollDeltaPx(i: { currentScrollLeftPx: number; targetScrollLeftPx: number; viewportWidthPx: number; durationSec: number }): number {
  if (!(i.viewportWidthPx > 0) || i.durationSec < 0.5) return Infinity;
  return Math.abs(i.targetScrollLeftPx - i.currentScrollLeftPx);
}

export function shouldSkipTierRevealForSegment(i: Parameters<typeof tierRevealScrollDeltaPx>[0], tolerancePx = 1): boolean {
  return tierRevealScrollDeltaPx(i) < tolerancePx;
}

// ---- the preview-sync mark (one per application) ---------------------------------

// The segment whose preview the viewport last followed, and its session; one per page.
const previewMark: {
  previewIdx: number;
  previewSession: string | null;
} = {
  previewIdx: -1,
  previewSession: null,
};

export function markWaveformSegmentPreviewViewportSynced(idx: number, sessionId?: string | null): void {
  previewMark.previewIdx = idx;
  previewMark.previewSession = sessionId ?? null;
}

export function clearWaveformSegmentPreviewViewportSync(): void {
  previewMark.previewIdx = -1;
  previewMark.previewSession = null;
}

export function hasWaveformSegmentPreviewViewportSynced(idx: number): boolean {
  return previewMark.previewIdx >= 0 && previewMark.previewIdx === idx;
}

/** True (and cleared) when the mark is for idx and the sessions are not both known and different. */
export function consumeWaveformSegmentPreviewViewportSync(idx: number, sessionId?: string | null): boolean {
  if (previewMark.previewIdx < 0 || previewMark.previewIdx !== idx) return false;
  if (sessionId && previewMark.previewSession && sessionId !== previewMark.previewSession) return false;
  clearWaveformSegmentPreviewViewportSync();
  return true;
}

// ---- the select transport ------------------------------------------------------------

export interface SelectTransportDeps {
  isBusy(): boolean;
  hasSegment(idx: number): boolean;
  /** The projection's primary, else the editor's selected index. */
  effectivePrimary(): number;
  /** The projection's primary; -1 when none is published. */
  projectionPrimary(): number;
  /** The layer's selected-index reference. */
  editorPrimary(): number;
  isRestoreInProgress(): boolean;
  dispatchEditorSelection(idx: number, o: { shiftKey?: boolean; toggle?: boolean; scrollIntoView: boolean }): void;
  setSelectedIdxRefs(idx: number): void;
  lastSourceRef: { current: SegmentSelectSource };
  notifyPlaybackFollowSegmentSelect(idx: number): void;
  /** The listen-jump hook: a sticky segment session plays the new segment, else global mode. */
  beginGlobalPlayback(idx: number): void;
  clearBlankGlobalSpaceArm(): void;
  scrollTranscriptTo(idx: number, why: 'burst' | 'waveform' | 'listKeyboard'): void;
  scheduleRevealSelectedSegment(source: SegmentSelectSource, idx: number): void;
  revealSelectedSegmentNow(idx: number, o?: { force?: boolean }): void;
  cancelPendingSelectionReveal(): void;
  /** The select seek to the segment start. */
  syncSeek(idx: number, source: SegmentSelectSource): void;
  /** Fits the segment into the waveform viewport. */
  syncReveal(idx: number, o: { forceBandPaint: boolean }): void;
  flushTierFrame(): void;
  focusWaveformShell(): void;
  profile?: SelectionProfileHandle;
  now?(): number;
}

export function selectSegmentTransport(idx: number, source: SegmentSelectSource, opts: SegmentSelectAtOptions, deps: SelectTransportDeps): void {
  if (deps.isBusy() || !deps.hasSegment(idx)) return;
  const now = deps.now ?? (() => performance.now());
  const p = deps.profile;
  const t0 = now();
  deps.clearBlankGlobalSpaceArm();
  const shift = !!opts.shiftKey;
  const toggle = !!opts.toggle;
  const waveformLike = isWaveformSource(source);
  const burst = isListKeyboardBurstStep(source, opts) || isWaveformKeyboardBurstStep(source, opts);
  const listJump = isListSegmentSelectSource(source) && !shift && !toggle;
  const authority = deps.effectivePrimary();
  const idxChanged = idx !== authority;
  const previewSynced = source === 'waveform' && idxChanged && !shift && !toggle && consumeWaveformSegmentPreviewViewportSync(idx, opts.previewSessionId ?? null);
  const restoring = deps.isRestoreInProgress();
  const reveal = shouldRevealOnSegmentSelect({ source, idxChanged, forceSeek: opts.forceSeek });
  // A held ↓ seeks nothing until its release (the burst's commit does the listen-jump).
  const seek =
    !restoring &&
    !isListKeyboardBurstStep(source, opts) &&
    shouldSeekAfterSegmentSelect({ source, idx, shiftKey: shift, toggle, forceSeek: opts.forceSeek, editorPrimary: deps.editorPrimary(), projectionPrimary: deps.projectionPrimary() });
  const waveformReveal = reveal && waveformLike && !restoring;
  const listOriginReveal = reveal && !waveformLike;
  if (!(source === 'waveform' && !shift && !toggle)) clearWaveformSegmentPreviewViewportSync();
  if (listJump) {
    deps.notifyPlaybackFollowSegmentSelect(idx);
    if (seek) deps.beginGlobalPlayback(idx);
  }
  // The editor's own pointer handler has already applied a list click's modifiers.
  if (!(isListSegmentSelectSource(source) && (shift || toggle))) {
    deps.dispatchEditorSelection(idx, { shiftKey: shift, toggle, scrollIntoView: reveal && !isListSegmentSelectSource(source) });
  }
  deps.setSelectedIdxRefs(idx);
  p?.span('flushSelectedIdx', now() - t0);
  const focus = () => {
    const f0 = now();
    if (shouldFocusWaveformShellForSelectSource(source) && !opts.preferSegmentTextFocus) deps.focusWaveformShell();
    p?.span('focus', now() - f0);
  };
  if (previewSynced) {
    deps.lastSourceRef.current = source;
    focus();
    return;
  }
  deps.lastSourceRef.current = source;
  if (burst) {
    deps.scrollTranscriptTo(idx, 'burst');
    if (source === 'waveformKeyboard') {
      if (seek) {
        const s0 = now();
        deps.syncSeek(idx, source);
        p?.span('seek', now() - s0);
      }
      const v0 = now();
      deps.syncReveal(idx, { forceBandPaint: false });
      p?.span('viewport', now() - v0);
    } else {
      deps.scheduleRevealSelectedSegment(source, idx);
    }
    focus();
    return;
  }
  if (waveformLike && idxChanged) deps.scrollTranscriptTo(idx, 'waveform');
  if (seek) {
    const s0 = now();
    deps.syncSeek(idx, source);
    p?.span('seek', now() - s0);
  }
  const v0 = now();
  if (waveformReveal) {
    deps.cancelPendingSelectionReveal();
    deps.syncReveal(idx, { forceBandPaint: source !== 'waveformKeyboard' });
  } else if (listOriginReveal) {
    deps.cancelPendingSelectionReveal();
    deps.revealSelectedSegmentNow(idx);
    if (source === 'listKeyboard') deps.scrollTranscriptTo(idx, 'listKeyboard');
  }
  if (source === 'waveform') deps.flushTierFrame();
  p?.span('viewport', now() - v0);
  focus();
}

/** Context menu: select the row unless it is part of a multi-selection or already the only one. */
export function shouldApplyContextMenuSelection(i: { idx: number; isIndexInSelection(idx: number): boolean; selectionCount: number }): boolean {
  if (i.selectionCount > 1 && i.isIndexInSelection(i.idx)) return false;
  if (i.selectionCount === 1 && i.isIndexInSelection(i.idx)) return false;
  return true;
}
