// Where the waveform's shortcuts may act: the waveform shell, or its tier
// area outside the transcript text. The shortcut dispatcher asks before it
// runs a waveform-scope command.
import { TRANSCRIPT_EDITOR_CORE_HOST_ATTR } from './core/transcriptEditorDom';

/** True when the target or focus lies in the waveform shell, or in the tier area outside transcript text. */
export function isWaveformShortcutContext(target: EventTarget | null, shell: HTMLElement | null, tierScroll: HTMLElement | null): boolean {
  const nodes = [target, typeof document !== 'undefined' ? document.activeElement : null].filter((n): n is Element => n instanceof Element);
  for (const n of nodes) {
    if (shell?.contains(n)) return true;
    if (tierScroll?.contains(n) && !n.closest(`[${TRANSCRIPT_EDITOR_CORE_HOST_ATTR}]`) && !n.closest('textarea')) return true;
  }
  return false;
}
