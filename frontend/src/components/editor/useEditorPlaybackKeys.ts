// The keys of listening and stepping: Space (and the in-text play keys),
// loop, ↑/↓ outside the text (the transcript's own ↑/↓ come through its
// keymap), the waveform's ←/→, frame steps, zoom and clear, and the key-up
// that ends a held ↑/↓. The editor's full shortcut dispatcher takes these
// over through `executePlaybackShortcut`.
import { useEffect, useRef } from 'react';
import { hasOpenDialogEscapeHandler } from '../ui/dialogEscapeStack';
import { decideEditorShortcutDispatch } from '../../services/shortcuts/editorShortcutMatch';
import type { EditorShortcutId } from '../../services/shortcuts/editorShortcutDefinitions';
import { TRANSCRIPT_EDITOR_CORE_HOST_ATTR } from './core/transcriptEditorDom';

export const FRAME_STEP_SEC = 1 / 30;

/** What the keys act on: the transcription layer and the workspace. */
export interface PlaybackKeyTarget {
  hasMedia(): boolean;
  busy(): boolean;
  hasOpenFile(): boolean;
  togglePlay(): void;
  toggleSegmentLoop(): void;
  /** A ↑/↓ step outside the text: the list keyboard burst. */
  stepListKeyboard(delta: -1 | 1): boolean;
  finalizeListKeyboardBurst(): void;
  /** ←/→ (and ↑/↓) in the waveform: select with the waveform keyboard source. */
  selectWaveformNeighbour(delta: -1 | 1, extend: boolean): void;
  seekByDelta(deltaSec: number): void;
  zoomStep(direction: 'in' | 'out'): void;
  clearWaveformSelection(): void;
  waveformShell(): HTMLElement | null;
  tierScroll(): HTMLElement | null;
}

/** True when the target or focus lies in the waveform shell, or in the tier area outside transcript text. */
export function isWaveformShortcutContext(target: EventTarget | null, shell: HTMLElement | null, tierScroll: HTMLElement | null): boolean {
  const nodes = [target, typeof document !== 'undefined' ? document.activeElement : null].filter((n): n is Element => n instanceof Element);
  for (const n of nodes) {
    if (shell?.contains(n)) return true;
    if (tierScroll?.contains(n) && !n.closest(`[${TRANSCRIPT_EDITOR_CORE_HOST_ATTR}]`) && !n.closest('textarea')) return true;
  }
  return false;
}

function inTranscript(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest(`[${TRANSCRIPT_EDITOR_CORE_HOST_ATTR}]`);
}

function inOtherEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement) || inTranscript(target)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

/** Runs one of the listening shortcuts; false when it is not one of them. */
export function executePlaybackShortcut(id: EditorShortcutId, t: PlaybackKeyTarget, m: { shiftKey: boolean; inWaveform: boolean }): boolean {
  switch (id) {
    case 'playback.toggle':
      if (t.hasMedia()) t.togglePlay();
      return true;
    case 'playback.toggleSegmentLoop':
      if (t.hasMedia()) t.toggleSegmentLoop();
      return true;
    case 'segment.advancePrev':
    case 'segment.advanceNext': {
      const delta = id === 'segment.advancePrev' ? -1 : 1;
      if (m.inWaveform) t.selectWaveformNeighbour(delta, m.shiftKey);
      else t.stepListKeyboard(delta);
      return true;
    }
    case 'waveform.selectSegmentPrev':
    case 'waveform.selectSegmentNext':
      t.selectWaveformNeighbour(id === 'waveform.selectSegmentPrev' ? -1 : 1, m.shiftKey);
      return true;
    case 'waveform.seekFramePrev':
    case 'waveform.seekFrameNext':
      if (t.hasMedia()) t.seekByDelta(id === 'waveform.seekFramePrev' ? -FRAME_STEP_SEC : FRAME_STEP_SEC);
      return true;
    case 'waveform.zoomIn':
    case 'waveform.zoomOut':
      t.zoomStep(id === 'waveform.zoomIn' ? 'in' : 'out');
      return true;
    case 'waveform.clearSelection':
      t.clearWaveformSelection();
      return true;
    default:
      return false;
  }
}

const HANDLED: ReadonlySet<EditorShortcutId> = new Set([
  'playback.toggle',
  'playback.toggleSegmentLoop',
  'segment.advancePrev',
  'segment.advanceNext',
  'waveform.selectSegmentPrev',
  'waveform.selectSegmentNext',
  'waveform.seekFramePrev',
  'waveform.seekFrameNext',
  'waveform.zoomIn',
  'waveform.zoomOut',
  'waveform.clearSelection',
]);

export function useEditorPlaybackKeys(target: PlaybackKeyTarget, enabled: boolean): void {
  const ref = useRef(target);
  ref.current = target;
  useEffect(() => {
    if (!enabled) return undefined;
    const onKeyDown = (e: KeyboardEvent) => {
      const t = ref.current;
      const text = inTranscript(e.target);
      const inWaveform = isWaveformShortcutContext(e.target, t.waveformShell(), t.tierScroll());
      const d = decideEditorShortcutDispatch(e, {
        inText: text,
        inWaveform,
        inOtherEditable: inOtherEditable(e.target),
        dialogEscapeOpen: hasOpenDialogEscapeHandler(),
        editorPanelOpen: false,
        hasOpenFile: t.hasOpenFile(),
        busy: t.busy(),
      });
      if (d.kind === 'pass' || !d.id || !HANDLED.has(d.id)) return;
      // ↑/↓ in the transcript belong to its keymap.
      if (text && (d.id === 'segment.advancePrev' || d.id === 'segment.advanceNext')) return;
      // A field outside the transcript keeps its arrows.
      if (d.kind === 'execute' && inOtherEditable(e.target) && d.id.startsWith('segment.')) return;
      e.preventDefault();
      e.stopPropagation();
      if (d.kind === 'ignore') return;
      executePlaybackShortcut(d.id, t, { shiftKey: e.shiftKey, inWaveform });
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey) ref.current.finalizeListKeyboardBurst();
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp, true);
    };
  }, [enabled]);
}
