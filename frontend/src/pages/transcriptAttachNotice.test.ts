import { describe, expect, it } from 'vitest';
import { formatTranscriptReplacedNotice, sourceFileName } from './transcriptAttachNotice';

describe('transcript attach notice', () => {
  it.each([
    [18, '已用「interview.srt」替换「interview」的 18 条语段；可在「编辑历史」中恢复（「导入转录稿前的语段（18）」）。'],
    [0, null],
    [Number.NaN, null],
  ])('%s replaced segments', (n, text) => {
    expect(formatTranscriptReplacedNotice(sourceFileName('/home/u/字幕/interview.srt'), 'interview', n)).toBe(text);
  });

  it('names the file as the user sees it', () => {
    expect(sourceFileName('C:\\录音\\第一讲.txt')).toBe('第一讲.txt');
  });
});
