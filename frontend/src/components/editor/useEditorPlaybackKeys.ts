// The keys of listening and stepping: Space (and the in-text play keys),
// loop, ↑/↓ outside the text (the transcript's own ↑/↓ come through its
// keymap), the waveform's ←/→, frame steps, zoom and clear. The editor's
// shortcut dispatcher runs them through `executePlaybackShortcut`.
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
