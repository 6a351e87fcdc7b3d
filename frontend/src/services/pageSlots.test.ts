import { describe, expect, it } from 'vitest';
import { fillPageSlot, pageSlot } from './pageSlots';

describe('page slots', () => {
  it('holds what a screen lends until its release; a release after a newer fill leaves the newer value', () => {
    const first = () => 1;
    const second = () => 2;
    expect(pageSlot('displayPlayheadReader')).toBeNull();
    const releaseFirst = fillPageSlot('displayPlayheadReader', first);
    expect(pageSlot('displayPlayheadReader')).toBe(first);
    // A remount: the new screen fills before the old one unmounts.
    const releaseSecond = fillPageSlot('displayPlayheadReader', second);
    releaseFirst();
    expect(pageSlot('displayPlayheadReader')).toBe(second);
    releaseSecond();
    expect(pageSlot('displayPlayheadReader')).toBeNull();
  });

  it('is emptied by null, and the release of a null fill empties nothing', () => {
    const reader = () => 3;
    fillPageSlot('displayPlayheadReader', reader);
    fillPageSlot('segmentProbeSource', () => []);
    const releaseNull = fillPageSlot('displayPlayheadReader', null);
    expect(pageSlot('displayPlayheadReader')).toBeNull();
    fillPageSlot('displayPlayheadReader', reader);
    releaseNull();
    expect(pageSlot('displayPlayheadReader')).toBe(reader);
    // Slots are separate.
    expect(pageSlot('segmentProbeSource')).not.toBeNull();
  });
});
