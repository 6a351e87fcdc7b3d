import { describe, expect, it } from 'vitest';
import { sameLaneSpans } from './segmentLayout';

const base = [
  { start_sec: 0, end_sec: 1.5, kind: 'speech', text: 'a' },
  { start_sec: 2, end_sec: 3.5, kind: null, text: 'b' },
];

describe('lane inputs', () => {
  it.each([
    ['the same bounds with other texts', base.map((s) => ({ ...s, text: 'x' })), true],
    ['a missing kind against none', [base[0]!, { ...base[1]!, kind: undefined }], true],
    ['a moved end', [base[0]!, { ...base[1]!, end_sec: 3.6 }], false],
    ['a moved start', [{ ...base[0]!, start_sec: 0.1 }, base[1]!], false],
    ['another kind', [{ ...base[0]!, kind: 'placeholder' }, base[1]!], false],
    ['one segment fewer', [base[0]!], false],
  ])('%s', (_, other, same) => {
    expect(sameLaneSpans(base, other)).toBe(same);
  });
});
