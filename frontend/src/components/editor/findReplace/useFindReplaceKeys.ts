// Ctrl/⌘+F opens the find panel from the editor screen.
import { useEffect } from 'react';
import { triggerFindReplaceShortcut } from './findReplaceOpen';

export function useFindReplaceKeys(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.isComposing || e.altKey || e.shiftKey || !(e.ctrlKey || e.metaKey)) return;
      if (e.code !== 'KeyF' && e.key.toLowerCase() !== 'f') return;
      e.preventDefault();
      triggerFindReplaceShortcut();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled]);
}
