import { describe, expect, it } from 'vitest';
import { createConfirmAdvanceQueue, type ConfirmAdvanceStep } from './confirmAdvanceTabQueue';

function harness(count: number, hidden: ReadonlySet<number> = new Set()) {
  let selected = 0;
  const log: string[] = [];
  let release: (() => void) | null = null;
  const drained: number[] = [];
  const q = createConfirmAdvanceQueue({
    currentIdx: () => selected,
    nextIdx: (from) => {
      for (let i = from + 1; i < count; i += 1) if (!hidden.has(i)) return i;
      return null;
    },
    selectAndFocus: (idx) => {
      selected = idx;
      log.push(`select ${idx}`);
    },
    // The first step waits until released, so quick presses pile up behind it.
    waitFrames: () => (release === null ? new Promise<void>((r) => (release = r)) : Promise.resolve()),
    finalize: async (idx) => log.push(`finalize ${idx}`),
    markFirstProof: async (idx) => log.push(`firstProof ${idx}`),
    onDrained: (idx) => drained.push(idx),
  });
  const settle = async () => {
    release?.();
    for (let i = 0; i < 50; i += 1) await Promise.resolve();
  };
  return { q, log, drained, settle, selected: () => selected };
}

describe('confirm-and-advance queue', () => {
  it('takes nine quick Tabs as eight steps', async () => {
    const h = harness(20);
    const accepted = Array.from({ length: 9 }, () => h.q.enqueue('advance'));
    expect(accepted).toEqual([true, true, true, true, true, true, true, true, false]);
    await h.settle();
    expect(h.selected()).toBe(8);
    expect(h.q.size()).toBe(0);
    expect(h.drained).toEqual([8]);
  });

  it('marks each row it leaves, in order, skipping rows the filter hides', async () => {
    const h = harness(6, new Set([2]));
    (['firstProof', 'firstProof', 'finalize'] as ConfirmAdvanceStep[]).forEach((s) => h.q.enqueue(s));
    await h.settle();
    expect(h.log).toEqual(['select 1', 'firstProof 0', 'select 3', 'firstProof 1', 'select 4', 'finalize 3']);
  });

  it('at the last segment only marks it', async () => {
    const h = harness(1);
    h.q.enqueue('firstProof');
    await h.settle();
    expect(h.log).toEqual(['firstProof 0']);
    expect(h.drained).toEqual([0]);
  });
});
