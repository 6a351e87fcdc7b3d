import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { isLoopbackHttpBaseUrl } from '../llm/llmLoopbackUrl';
import { buildStageBRefinePlan, resolveStageBRefineBatchLimits } from './stageBRefineBatchPlanner';

const seg = (i: number, text: string, extra: Partial<SegmentDto> = {}): SegmentDto => ({
  uid: `u${i}`,
  idx: i,
  start_sec: i,
  end_sec: i + 1,
  text,
  confidence: null,
  low_confidence: false,
  detail: null,
  ...extra,
});

describe('loopback base URLs', () => {
  it.each([
    ['http://127.0.0.1:11434/v1', true],
    ['http://localhost:11434/v1', true],
    [' HTTP://LOCALHOST/v1 ', true],
    ['http://[::1]:11434/v1', true],
    ['http://localhost.example.net/v1', false],
    ['http://127.0.0.1.nip.io/v1', false],
    ['https://127.0.0.1/v1', false],
    ['http://user@evil.com#@localhost/', false],
    ['localhost:11434', false],
    ['', false],
  ])('%s → %s', (url, local) => {
    expect(isLoopbackHttpBaseUrl(url)).toBe(local);
  });
});

describe('stage-B batch plan', () => {
  const twenty = Array.from({ length: 20 }, (_, i) => seg(i, `第${i}句。`));
  const sizes = (baseUrl: string, segments: SegmentDto[]) =>
    buildStageBRefinePlan(segments, resolveStageBRefineBatchLimits(baseUrl)).chunks.map((c) => c.length);

  it('sends 20 short segments as 16 + 4 to a cloud model and 8 + 8 + 4 to a local one', () => {
    expect(sizes('https://api.deepseek.com/v1', twenty)).toEqual([16, 4]);
    expect(sizes('http://127.0.0.1:11434/v1', twenty)).toEqual([8, 8, 4]);
    expect(sizes('http://localhost.example.net/v1', twenty)).toEqual([16, 4]);
  });

  it('gives a long segment a batch of its own and closes batches on characters', () => {
    const long = 'x'.repeat(6_000);
    expect(sizes('https://a/v1', [seg(0, long)])).toEqual([1]);
    expect(sizes('https://a/v1', [seg(0, 'a'), seg(1, long), seg(2, 'b')])).toEqual([1, 1, 1]);
    expect(sizes('https://a/v1', [seg(0, 'y'.repeat(2_500)), seg(1, ` ${'z'.repeat(2_500)} `), seg(2, 'w')])).toEqual([2, 1]);
  });

  it('never sends frozen segments, blank texts or blank uids', () => {
    const plan = buildStageBRefinePlan([seg(0, '甲'), seg(1, '乙', { frozen: true }), seg(2, '  '), seg(3, '丙', { uid: ' ' }), seg(4, ' 丁 ')], resolveStageBRefineBatchLimits(''));
    expect(plan.eligibleIdxs).toEqual([0, 3, 4]);
    expect(plan.chunks).toEqual([[{ uid: 'u0', startSec: 0, endSec: 1, text: '甲' }, { uid: 'u4', startSec: 4, endSec: 5, text: ' 丁 ' }]]);
  });
});
