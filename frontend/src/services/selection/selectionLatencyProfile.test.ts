import { describe, expect, it } from 'vitest';
import { formatSelectionProfileLine, selectionSyncPathTotal } from './selectionLatencyProfile';

describe('selection profile line', () => {
  it('lists non-zero spans in order, listCommit always, then the totals', () => {
    const spans = { seek: 2, flushSelectedIdx: 3.04, listChrome: 5, firstPaint: 12.26, focus: 0.5 };
    expect(selectionSyncPathTotal(spans)).toBeCloseTo(3.04 + 5 + 2 + 0.5);
    expect(formatSelectionProfileLine(7, 'list-click', spans, 20)).toBe(
      '[selection-profile] #7 list-click flushSelectedIdx=3.0ms firstPaint=12.3ms listChrome=5.0ms listCommit=0.0ms seek=2.0ms focus=0.5ms syncPathTotal=10.5ms total=20.0ms',
    );
  });

  it('counts list chrome only when it exceeds the flush', () => {
    expect(selectionSyncPathTotal({ flushSelectedIdx: 6, listChrome: 4, viewport: 1 })).toBe(7);
  });
});
