import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EDITOR_FOOTER_SHORTCUT_HINTS, formatEditorFooterShortcutHint } from '../../services/shortcuts/editorShortcutHints';
import { useEditorFooterShortcutHintRotation } from './useEditorFooterShortcutHintRotation';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shown = '';
function Probe({ enabled }: { enabled: boolean }) {
  shown = useEditorFooterShortcutHintRotation(enabled);
  return null;
}

describe('footer hint rotation', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts at the first hint, moves on every 8 s, and starts over after being disabled', () => {
    const root = createRoot(document.createElement('div'));
    const hint = (i: number) => formatEditorFooterShortcutHint(EDITOR_FOOTER_SHORTCUT_HINTS[i]!);
    act(() => root.render(<Probe enabled />));
    expect(shown).toBe('停笔约 2s · 自动保存语段');
    act(() => vi.advanceTimersByTime(7_999));
    expect(shown).toBe(hint(0));
    act(() => vi.advanceTimersByTime(1));
    expect(shown).toBe(hint(1));
    act(() => vi.advanceTimersByTime(8_000 * (EDITOR_FOOTER_SHORTCUT_HINTS.length - 1)));
    expect(shown).toBe(hint(0));
    act(() => vi.advanceTimersByTime(16_000));
    expect(shown).toBe(hint(2));
    act(() => root.render(<Probe enabled={false} />));
    expect(shown).toBe('');
    act(() => root.render(<Probe enabled />));
    expect(shown).toBe(hint(0));
    act(() => root.unmount());
  });
});
