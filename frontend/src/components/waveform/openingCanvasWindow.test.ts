import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createOpeningCanvasWindow } from './openingCanvasWindow';

const view = { scrollLeftPx: 5000, viewportWidthPx: 1000, timelineWidthPx: 100_000 };
const wide = { leftPx: 3750, widthPx: 3500, bufferPx: 1500 };

describe('the waveform canvases while the editor screen opens', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // One frame every 16 ms, on the faked clock.
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 16));
    vi.stubGlobal('cancelAnimationFrame', (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('draws the view alone until the frame with the ink is painted, then repaints each canvas once with its buffer', () => {
    const o = createOpeningCanvasWindow();
    const repaints = [vi.fn(), vi.fn()];
    for (const r of repaints) o.onEnd(r);
    expect(o.fit(wide, view)).toEqual({ leftPx: 5000, widthPx: 1000, bufferPx: 1500 });
    o.end();
    o.end();
    // The frame that shows the ink still has the narrow windows.
    vi.advanceTimersByTime(16);
    expect(o.fit(wide, view).widthPx).toBe(1000);
    vi.advanceTimersByTime(1);
    for (const r of repaints) expect(r).toHaveBeenCalledTimes(1);
    expect(o.fit(wide, view)).toEqual(wide);
    vi.advanceTimersByTime(1000);
    for (const r of repaints) expect(r).toHaveBeenCalledTimes(1);
  });

  it('ends by itself when no ink comes (peaks still being made)', () => {
    const o = createOpeningCanvasWindow(500);
    const repaint = vi.fn();
    o.onEnd(repaint);
    o.fit(wide, view);
    vi.advanceTimersByTime(499);
    expect(repaint).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(repaint).toHaveBeenCalledTimes(1);
    expect(o.fit(wide, view)).toEqual(wide);
  });

  it('repaints nothing once the pane is gone', () => {
    const o = createOpeningCanvasWindow();
    const repaint = vi.fn();
    o.onEnd(repaint);
    o.fit(wide, view);
    o.end();
    o.dispose();
    vi.advanceTimersByTime(1000);
    expect(repaint).not.toHaveBeenCalled();
  });
});
