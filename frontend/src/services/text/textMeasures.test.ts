import { describe, expect, it } from 'vitest';
import { formatMediaTime, formatTranscriptTimestamp } from '../../utils/formatMediaTime';
import { graphemeIndexToCodeUnitOffset, nearestGraphemeBoundary, splitGraphemes } from './grapheme';
import { countTranscriptBodyCharacters } from './transcriptCharCount';

describe('text measures', () => {
  it.each([
    ['two characters, a full-width comma, a family emoji and an ideographic space', '你好，👨‍👩‍👧\u3000', 3],
    ['latin with a half-width full stop and a blank', 'ab .', 3],
    ['punctuation only', '。，！？…', 0],
    ['a CR LF pair is one character', 'a\r\nb', 3],
    ['a combining accent joins its letter', 'e\u0301a', 2],
    ['a Chinese sentence', '今天，我们谈一谈老街。', 9],
  ])('counts body characters: %s', (_n, text, want) => {
    expect(countTranscriptBodyCharacters(text)).toBe(want);
  });

  it('treats a combined emoji as one grapheme and never cuts inside it', () => {
    const text = 'a👨‍👩‍👧b';
    expect(splitGraphemes(text)).toEqual(['a', '👨‍👩‍👧', 'b']);
    expect(graphemeIndexToCodeUnitOffset(text, 2)).toBe(text.length - 1);
    expect(graphemeIndexToCodeUnitOffset(text, 9)).toBe(text.length);
    expect(nearestGraphemeBoundary(text, 3)).toBe(1);
    expect(nearestGraphemeBoundary(text, 8)).toBe(text.length - 1);
  });

  it.each([
    [3725.9, '01:02:05', '1:02:05'],
    [59.9, '00:00:59', '0:59'],
    [3600, '01:00:00', '1:00:00'],
    [-1, '00:00:00', '0:00'],
  ])('times of %s s', (sec, gutter, media) => {
    expect(formatTranscriptTimestamp(sec)).toBe(gutter);
    expect(formatMediaTime(sec)).toBe(media);
  });
});
