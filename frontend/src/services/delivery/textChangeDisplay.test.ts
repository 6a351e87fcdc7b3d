import { describe, expect, it } from 'vitest';
import { resolveEditorPreviewPanelBounds } from './editorPreviewPanelLayout';
import { resolveTextChangeRowDisplay } from './textChangeDisplay';

describe('preview rows', () => {
  const long = `${'甲'.repeat(40)}错${'乙'.repeat(5)}`;
  const fixed = `${'甲'.repeat(40)}对${'乙'.repeat(5)}`;
  const hl = [{ startG: 40, endG: 41 }];

  it('cuts an unfocused row to 24 graphemes before the change and moves the highlight along', () => {
    const d = resolveTextChangeRowDisplay({ text: long, highlights: hl }, { text: fixed, highlights: hl }, { focused: false });
    expect(d.before).toMatchObject({ cut: true, highlights: [{ startG: 24, endG: 25 }] });
    expect(d.before.graphemes.join('')).toBe(`${'甲'.repeat(24)}错${'乙'.repeat(5)}`);
  });

  it('shows the focused row and a change near the start in full', () => {
    expect(resolveTextChangeRowDisplay({ text: long, highlights: hl }, { text: fixed, highlights: hl }, { focused: true }).after).toMatchObject({ cut: false, highlights: hl });
    const near = resolveTextChangeRowDisplay({ text: '错字', highlights: [{ startG: 0, endG: 1 }] }, { text: '对字', highlights: [{ startG: 0, endG: 1 }] }, { focused: false });
    expect(near.before).toMatchObject({ cut: false, graphemes: ['错', '字'] });
  });

  it.each([
    [1400, 900, { maxWidth: 860, maxHeight: 840, minWidth: 480, defaultWidth: 600, fallbackHeight: 420 }],
    [500, 300, { maxWidth: 480, maxHeight: 360, minWidth: 480, defaultWidth: 480, fallbackHeight: 360 }],
    [700, 500, { maxWidth: 668, maxHeight: 468, minWidth: 480, defaultWidth: 600, fallbackHeight: 420 }],
  ])('panel bounds in a %i × %i window', (w, h, want) => expect(resolveEditorPreviewPanelBounds(w, h)).toMatchObject({ margin: 16, ...want }));
});
