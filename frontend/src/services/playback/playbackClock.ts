// The clock every timing window of playback runs on: monotonic time, timers
// and animation frames. The system clock reads the globals at call time, so
// tests that install fake timers drive it too; a test may also pass its own.

export interface PlaybackClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  requestFrame(fn: (timeMs: number) => void): unknown;
  cancelFrame(handle: unknown): void;
}

const hasRaf = () => typeof globalThis.requestAnimationFrame === 'function';

export const systemPlaybackClock: PlaybackClock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  requestFrame: (fn) => (hasRaf() ? globalThis.requestAnimationFrame(fn) : globalThis.setTimeout(() => fn(performance.now()), 16)),
  cancelFrame: (h) => {
    if (hasRaf()) globalThis.cancelAnimationFrame(h as number);
    else globalThis.clearTimeout(h as ReturnType<typeof setTimeout>);
  },
};

/** Resolves after ms on the given clock (at once for 0 or less). */
export function sleepOn(clock: PlaybackClock, ms: number): Promise<void> {
  if (!(ms > 0)) return Promise.resolve();
  return new Promise((resolve) => clock.setTimeout(resolve, ms));
}
