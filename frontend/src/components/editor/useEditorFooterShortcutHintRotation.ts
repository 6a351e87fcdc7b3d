// The footer's rotating shortcut hint: hint 0 first, the next one every 8 s
// while enabled; disabled shows nothing and starts over at hint 0.
import { useEffect, useState } from 'react';
import {
  EDITOR_FOOTER_SHORTCUT_HINT_ROTATION_MS,
  EDITOR_FOOTER_SHORTCUT_HINTS,
  formatEditorFooterShortcutHint,
} from '../../services/shortcuts/editorShortcutHints';

export function useEditorFooterShortcutHintRotation(enabled: boolean, intervalMs: number = EDITOR_FOOTER_SHORTCUT_HINT_ROTATION_MS): string {
  const [index, setIndex] = useState(0);
  useEffect(() => {
    setIndex(0);
    if (!enabled) return undefined;
    const timer = setInterval(() => setIndex((i) => (i + 1) % EDITOR_FOOTER_SHORTCUT_HINTS.length), intervalMs);
    return () => clearInterval(timer);
  }, [enabled, intervalMs]);
  return enabled ? formatEditorFooterShortcutHint(EDITOR_FOOTER_SHORTCUT_HINTS[index]!) : '';
}
