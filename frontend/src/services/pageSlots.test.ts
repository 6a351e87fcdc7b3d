import { afterEach, describe, expect, it, vi } from 'vitest';
import { clearPageSlotForTests, fillPageSlot, pageSlot } from './pageSlots';

afterEach(() => {
  clearPageSlotForTests('displayPlayheadReader');
  clearPageSlotForTests('segmentProbeSource');
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

describe('page slots', () => {
  it('holds what a screen lends until its release, which lets go of that fill only, once', () => {
    const first = () => 1;
    const second = () => 2;
    expect(pageSlot('displayPlayheadReader')).toBeNull();
    const releaseFirst = fillPageSlot('displayPlayheadReader', first);
    fillPageSlot('segmentProbeSource', () => []);
    expect(pageSlot('displayPlayheadReader')).toBe(first);
    releaseFirst();
    expect(pageSlot('displayPlayheadReader')).toBeNull();
    const releaseSecond = fillPageSlot('displayPlayheadReader', second);
    // A stale release (the first screen unmounting late) leaves the newer fill.
    releaseFirst();
    expect(pageSlot('displayPlayheadReader')).toBe(second);
    releaseSecond();
    expect(pageSlot('displayPlayheadReader')).toBeNull();
    // Slots are separate.
    expect(pageSlot('segmentProbeSource')).not.toBeNull();
  });

  it('refuses a second fill of a taken slot in development, with a console error naming the slot', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = () => 1;
    const releaseFirst = fillPageSlot('displayPlayheadReader', first);
    const releaseSecond = fillPageSlot('displayPlayheadReader', () => 2);
    expect(error).toHaveBeenCalledTimes(1);
    expect(String(error.mock.calls[0]![0])).toContain('"displayPlayheadReader"');
    expect(pageSlot('displayPlayheadReader')).toBe(first);
    // The refused fill's release empties nothing, and the refused value never comes in.
    releaseSecond();
    expect(pageSlot('displayPlayheadReader')).toBe(first);
    releaseFirst();
    expect(pageSlot('displayPlayheadReader')).toBeNull();
  });

  it('in a release build lets a second fill in only after the first is released; a waiting fill released first never comes in', () => {
    vi.stubEnv('PROD', true);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = () => 1;
    const second = () => 2;
    const third = () => 3;
    const releaseFirst = fillPageSlot('displayPlayheadReader', first);
    const releaseSecond = fillPageSlot('displayPlayheadReader', second);
    const releaseThird = fillPageSlot('displayPlayheadReader', third);
    expect(pageSlot('displayPlayheadReader')).toBe(first);
    releaseSecond();
    releaseFirst();
    expect(pageSlot('displayPlayheadReader')).toBe(third);
    releaseThird();
    expect(pageSlot('displayPlayheadReader')).toBeNull();
    expect(error).not.toHaveBeenCalled();
  });
});
