// The editor's one window-level key listener: matches a key press against
// the shortcut table, decides whether it may act where the focus is, and
// runs its command from the command table. Installed for as long as the
// editor screen exists; it reads the newest editor context through a
// reference.
import { useEffect, useRef } from 'react';
import { hasOpenDialogEscapeHandler } from '../ui/dialogEscapeStack';
import { decideEditorShortcutDispatch } from '../../services/shortcuts/editorShortcutMatch';
import type { EditorShortcutId } from '../../services/shortcuts/editorShortcutDefinitions';
import { runEditorCommand, type EditorCommandContext } from '../../services/shortcuts/editorCommands';
import { TRANSCRIPT_EDITOR_CORE_HOST_ATTR } from './core/transcriptEditorDom';
import { isWaveformShortcutContext } from './useEditorPlaybackKeys';

/**
 * Runs one shortcut's command; false when no command has its id.
 * Everything but the settings and the inbox is swallowed while busy.
 */
export function executeEditorShortcut(id: EditorShortcutId, t: EditorCommandContext, m: { shiftKey: boolean; inWaveform: boolean }): boolean {
  return runEditorCommand(id, t, { shiftKey: m.shiftKey, inWaveform: m.inWaveform }, 'shortcut');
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

export function useEditorShortcutDispatcher(context: EditorCommandContext, enabled: boolean): void {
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
