import { describe, expect, it } from 'vitest';
import { joinRunningText, runningTextSeparator } from './runningText';

describe('running text', () => {
  it.each([
    // Languages written with spaces: one space between the pieces.
    ['to do for them.', 'He was not', ' '],
    ['ill-disposed.', 'Had he married', ' '],
    ['settled in Sussex', 'Their estate', ' '],
    ['Καλημέρα', 'κόσμε', ' '],
    ['Привет.', 'Мир', ' '],
    ['in 2019', '2020 was', ' '],
    ['3', '5', ' '],
    ['Great 👍', 'Thanks', ' '],
    ['我用Word', 'Excel也行', ' '],
    // Chinese stays as it was joined: nothing, also where quotes, digits or
    // Latin words of a Chinese sentence meet.
    ['各位在座的朋友大家好。', '今天', ''],
    ['今天我们讲一讲2019', '2020年的变化', ''],
    ['他说：“我来了。”', '“好的。”大家都笑了', ''],
    ['第二块的内容用Word', '写成的稿子', ''],
    ['Hello。', 'World', ''],
    ['日本語の', 'テキスト', ''],
    // Marks that lean on a neighbour, white space already there, empty sides.
    ['he said', ', and left', ''],
    ['see (', 'below)', ''],
    ['word ', 'next', ''],
    ['', 'next', ''],
    ['……', '——', ''],
  ])('%j + %j', (left, right, want) => {
    expect(runningTextSeparator(left, right)).toBe(want);
  });

  it('joins many pieces, an empty one leaving its neighbours to meet', () => {
    expect(joinRunningText(['A.', '', 'B.', '丙。', '丁'])).toBe('A. B.丙。丁');
    expect(joinRunningText(['𠀀', 'x'])).toBe('𠀀x');
  });
});
