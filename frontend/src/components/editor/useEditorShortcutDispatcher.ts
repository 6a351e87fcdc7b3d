// The editor's one window-level key listener: matches a key press against
// the shortcut table, decides whether it may act where the focus is, and
// runs it. Installed for as long as the editor screen exists; it reads the
// newest editor context through a reference.
import { useEffect, useRef } from 'react';
import { hasOpenDialogEscapeHandler } from '../ui/dialogEscapeStack';
import { decideEditorShortcutDispatch } from '../../services/shortcuts/editorShortcutMatch';
import type { EditorShortcutId } from '../../services/shortcuts/editorShortcutDefinitions';
import type { ConfirmAdvanceStep } from '../../services/shortcuts/confirmAdvanceTabQueue';
import { TRANSCRIPT_EDITOR_CORE_HOST_ATTR } from './core/transcriptEditorDom';
import { executePlaybackShortcut, isWaveformShortcutContext, type PlaybackKeyTarget } from './useEditorPlaybackKeys';

export interface EditorShortcutSelection {
  primary: number;
  count: number;
  lo: number;
  hi: number;
  contiguous: boolean;
  indices: readonly number[];
}

/** What the shortcuts act on: the workspace controller, the transcription layer and the editor's dialogs. */
export interface EditorShortcutContext extends PlaybackKeyTarget {
  segmentCount(): number;
  selection(): EditorShortcutSelection;
  /** The find panel or the correction-rules panel is open: only find, settings and the inbox act. */
  editorPanelOpen(): boolean;
  openSettings(): void;
  toggleActivityInbox(): void;
  mergeRange(lo: number, hi: number): void;
  mergeNext(idx: number): void;
  mergePrev(idx: number): void;
  splitAtPlayhead(): void;
  focusText(idx: number): void;
  requestDeleteRange(lo: number, hi: number): void;
  requestDeleteIndices(indices: readonly number[]): void;
  requestDeleteAt(idx: number): void;
  toggleFreeze(): void;
  undo(): void;
  redo(): void;
  save(): void;
  queueAdvance(step: ConfirmAdvanceStep): void;
  find(): void;
  closeFile(): void;
  openAnnotation(idx: number): void;
  addCorrectionMemory(): void;
  stepLowConfidence(direction: -1 | 1): void;
}

const ADVANCE_STEPS: Partial<Record<EditorShortcutId, ConfirmAdvanceStep>> = {
  'workflow.advanceSegment': 'advance',
  'workflow.firstProofAdvance': 'firstProof',
  'workflow.confirmAdvance': 'finalize',
};

/**
 * Runs one shortcut; false when it is not handled here. Everything but the
 * settings and the inbox is swallowed while busy.
 */
export function executeEditorShortcut(id: EditorShortcutId, t: EditorShortcutContext, m: { shiftKey: boolean; inWaveform: boolean }): boolean {
  if (id === 'workflow.openSettings') {
    t.openSettings();
    return true;
  }
  if (id === 'workflow.openActivityInbox') {
    t.toggleActivityInbox();
    return true;
  }
  if (t.busy()) return true;
  if (executePlaybackShortcut(id, t, m)) return true;
  const sel = t.selection();
  const multi = sel.count > 1;
  const step = ADVANCE_STEPS[id];
  if (step) {
    t.queueAdvance(step);
    return true;
  }
  switch (id) {
    case 'segment.mergeNext':
      if (multi && sel.contiguous) t.mergeRange(sel.lo, sel.hi);
      else if (sel.primary < t.segmentCount() - 1) t.mergeNext(sel.primary);
      return true;
    case 'segment.mergePrev':
      if (multi && sel.contiguous) t.mergeRange(sel.lo, sel.hi);
      else if (sel.primary > 0) t.mergePrev(sel.primary);
      return true;
    case 'segment.splitPlayhead':
      if (sel.primary >= 0 && sel.primary < t.segmentCount()) t.splitAtPlayhead();
      return true;
    case 'segment.focusText':
      t.focusText(sel.primary);
      return true;
    case 'segment.delete':
      if (t.segmentCount() === 0) return true;
      if (multi && sel.contiguous) t.requestDeleteRange(sel.lo, sel.hi);
      else if (multi) t.requestDeleteIndices(sel.indices);
      else t.requestDeleteAt(sel.primary);
      return true;
    case 'segment.freezeToggle':
      t.toggleFreeze();
      return true;
    case 'edit.undo':
      t.undo();
      return true;
    case 'edit.redo':
      t.redo();
      return true;
    case 'workflow.save':
      t.save();
      return true;
    case 'workflow.find':
      t.find();
      return true;
    case 'workflow.closeFile':
      t.closeFile();
      return true;
    case 'workflow.segmentAnnotation':
      t.openAnnotation(sel.primary);
      return true;
    case 'workflow.addCorrectionMemory':
      t.addCorrectionMemory();
      return true;
    case 'waveform.lowConfidencePrev':
    case 'waveform.lowConfidenceNext':
      t.stepLowConfidence(id === 'waveform.lowConfidencePrev' ? -1 : 1);
      return true;
    default:
      return false;
  }
}

/**
 * The clipboard keys keep the editor's native clipboard path (its filters
 * give the same one-line-per-segment result and need no clipboard
 * permission, which a plain browser and the web view refuse for reads).
 */
const NATIVE_PATH: ReadonlySet<EditorShortcutId> = new Set(['edit.copy', 'edit.cut', 'edit.paste']);

function inTranscript(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest(`[${TRANSCRIPT_EDITOR_CORE_HOST_ATTR}]`);
}

const NON_TEXT_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'range', 'color', 'image']);

function inOtherEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement) || inTranscript(target)) return false;
  const tag = target.tagName;
  if (tag === 'INPUT') return !NON_TEXT_INPUTS.has(((target as HTMLInputElement).type || 'text').toLowerCase());
  return tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

export function useEditorShortcutDispatcher(context: EditorShortcutContext, enabled: boolean): void {
  const ref = useRef(context);
  ref.current = context;
  useEffect(() => {
    if (!enabled) return undefined;
    const onKeyDown = (e: KeyboardEvent) => {
      const t = ref.current;
      const text = inTranscript(e.target);
      const other = inOtherEditable(e.target);
      const inWaveform = isWaveformShortcutContext(e.target, t.waveformShell(), t.tierScroll());
      const d = decideEditorShortcutDispatch(e, {
        inText: text,
        inWaveform,
        inOtherEditable: other,
        dialogEscapeOpen: hasOpenDialogEscapeHandler(),
        editorPanelOpen: t.editorPanelOpen(),
        hasOpenFile: t.hasOpenFile(),
        busy: t.busy(),
      });
      if (d.kind === 'pass' || !d.id || NATIVE_PATH.has(d.id)) return;
      // A text field outside the transcript keeps its own arrows.
      if (other && (d.id === 'segment.advancePrev' || d.id === 'segment.advanceNext')) return;
      e.preventDefault();
      e.stopPropagation();
      if (d.kind === 'ignore') return;
      executeEditorShortcut(d.id, t, { shiftKey: e.shiftKey, inWaveform });
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey) ref.current.finalizeListKeyboardBurst();
    };
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
    };
  }, [enabled]);
}
