// Keyboard shortcuts of the welcome and hub surfaces: the settings panel and
// the activity inbox, matched against the editor's shortcut registry.
import { useEffect, useRef } from 'react';
import { ACTIVITY_INBOX_TOGGLE_EVENT } from '../../services/ui/activityFeed';

const NON_TEXT_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio']);

/** Whether the key press was typed into a text field. */
export function isTypingInTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('textarea, select, [contenteditable=""], [contenteditable="true"]')) return true;
  const input = target.closest('input');
  return input !== null && !NON_TEXT_INPUTS.has((input.getAttribute('type') ?? 'text').toLowerCase());
}

export function useWelcomeWorkflowShortcuts(
  active: boolean,
  match: ((e: KeyboardEvent, typingInField: boolean) => string | null) | undefined,
  openSettings: () => void,
): void {
  const latest = useRef({ match, openSettings });
  latest.current = { match, openSettings };
  useEffect(() => {
    if (!active) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      const m = latest.current.match;
      if (!m) return;
      const id = m(e, isTypingInTextField(e.target));
      if (id === 'workflow.openSettings') {
        e.preventDefault();
        latest.current.openSettings();
      } else if (id === 'workflow.openActivityInbox') {
        e.preventDefault();
        window.dispatchEvent(new Event(ACTIVITY_INBOX_TOGGLE_EVENT));
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [active]);
}
