import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeferredRendererValue } from './deferredRendererValue';

const clamp = (v: number) => Math.min(400, Math.max(80, v));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('DeferredRendererValue', () => {
  it('clamps, skips equal values and lets render follow after the delay', () => {
    const v = new DeferredRendererValue({ initial: 1000, clamp, renderDelayMs: 120 });
    expect(v.getSnapshot()).toMatchObject({ visual: 400, render: 400, committed: 400, previewActive: false });
    const listener = vi.fn();
    v.subscribe(listener);
    v.setVisual(999);
    expect(listener).not.toHaveBeenCalled();
    v.setVisual(200);
    expect(v.getSnapshot()).toMatchObject({ visual: 200, render: 400, previewActive: true });
    vi.advanceTimersByTime(119);
    expect(v.getSnapshot().render).toBe(400);
    vi.advanceTimersByTime(1);
    expect(v.getSnapshot()).toMatchObject({ visual: 200, render: 200, committed: 200, previewActive: false });
  });

  it('holds render during a drag and follows when it ends', () => {
    const v = new DeferredRendererValue({ initial: 100, clamp, renderDelayMs: 50 });
    v.setDragging(true);
    v.setVisual(300);
    vi.advanceTimersByTime(500);
    expect(v.getSnapshot().render).toBe(100);
    v.setDragging(false);
    vi.advanceTimersByTime(50);
    expect(v.getSnapshot().render).toBe(300);
  });

  it('changes render only through flushRender without a delay', () => {
    const v = new DeferredRendererValue({ initial: 100, clamp });
    v.setVisual(150);
    vi.advanceTimersByTime(10_000);
    expect(v.getSnapshot().render).toBe(100);
    v.flushRender();
    expect(v.getSnapshot()).toMatchObject({ render: 150, committed: 150 });
  });

  it('with tracking, waits for the renderer and forces agreement after 2 s', () => {
    const v = new DeferredRendererValue({ initial: 100, clamp, trackCommit: true });
    v.setVisual(180);
    v.flushRender();
    expect(v.getSnapshot()).toMatchObject({ render: 180, committed: 100 });
    const listener = vi.fn();
    v.subscribe(listener);
    v.markCommitted(180);
    expect(v.getSnapshot().committed).toBe(180);
    expect(listener).toHaveBeenCalledTimes(1);
    // The renderer confirming the same height again wakes no one.
    const snapshot = v.getSnapshot();
    v.markCommitted(180);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(v.getSnapshot()).toBe(snapshot);

    v.setVisual(250);
    v.flushRender();
    vi.advanceTimersByTime(1_999);
    expect(v.getSnapshot().committed).toBe(180);
    vi.advanceTimersByTime(1);
    expect(v.getSnapshot()).toMatchObject({ visual: 250, render: 250, committed: 250 });
  });

  it('stores the visual value after the debounce, never the initial one', () => {
    const store = vi.fn();
    const v = new DeferredRendererValue({ initial: 100, clamp, store });
    vi.advanceTimersByTime(1_000);
    expect(store).not.toHaveBeenCalled();
    v.setVisual(120);
    v.setVisual(140);
    vi.advanceTimersByTime(179);
    expect(store).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(store).toHaveBeenCalledTimes(1);
    expect(store).toHaveBeenCalledWith(140);
  });
});
