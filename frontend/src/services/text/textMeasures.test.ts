import { describe, expect, it } from 'vitest';
import { formatMediaTime, formatTranscriptTimestamp } from '../../utils/formatMediaTime';
import { graphemeIndexToCodeUnitOffset, hasMultiUnitGraphemes, nearestGraphemeBoundary, splitGraphemes } from './grapheme';
import { countTranscriptBodyCharacters } from './transcriptCharCount';
import { parseDominantSpanFilteredCount } from '../editor/segmentMediaSanitize';
import { nextListSelectSource } from '../selection/segmentListSelectSource';
import { resolveVisitedSegmentIndexAtPlayhead, segmentPlaybackVisits, waveformRegionFillColor } from '../waveform/segmentChrome';

describe('text measures', () => {
  it.each([
    ['two characters, a full-width comma, a family emoji and an ideographic space', '你好，👨‍👩‍👧\u3000', 3],
    ['latin with a half-width full stop and a blank', 'ab .', 3],
    ['punctuation only', '。，！？…', 0],
    ['a CR LF pair is one character', 'a\r\nb', 3],
    ['a combining accent joins its letter', 'e\u0301a', 2],
    ['a Chinese sentence', '今天，我们谈一谈老街。', 9],
    ['digits and mixed-width punctuation', '第1段：好（是）!', 5],
    ['a late combining mark leaves the per-unit count', '今天，e\u0301', 3],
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

describe('segment chrome', () => {
  const s = { start_sec: 10, end_sec: 12, low_confidence: false, frozen: false };
  it('counts a segment as visited only 0.04 s past its start', () => {
    expect(segmentPlaybackVisits(s, 10.03)).toBe('unplayed');
    expect(segmentPlaybackVisits(s, 10.05)).toBe('visited');
    expect(resolveVisitedSegmentIndexAtPlayhead([s, { ...s, start_sec: 13, end_sec: 14 }], 13.05)).toBe(1);
    expect(resolveVisitedSegmentIndexAtPlayhead([s], 10.02)).toBe(-1);
  });

  it.each([
    ['frozen, selected, low confidence', { ...s, frozen: true, low_confidence: true }, true, 'var(--segment-fill-low-confidence)'],
    ['frozen and selected', { ...s, frozen: true }, true, 'color-mix(in srgb, var(--zen-saffron-surface) 70%, transparent)'],
    ['selected', s, true, 'var(--segment-fill-selected)'],
    ['played past', s, false, 'var(--segment-fill-visited)'],
  ])('fills a band that is %s', (_n, seg, selected, want) => {
    expect(waveformRegionFillColor(seg, selected, false, 11)).toBe(want);
  });

  it('reads the placeholder-filter warning and the list select source', () => {
    expect(parseDominantSpanFilteredCount(['other', 'segments_dominant_span_filtered:0', 'segments_dominant_span_filtered:2'])).toBe(2);
    expect(parseDominantSpanFilteredCount(['segments_dominant_span_filtered:x'])).toBe(0);
    expect(nextListSelectSource(1000, 1300)).toBe('listAdvance');
    expect(nextListSelectSource(1000, 1500)).toBe('list');
  });
});

describe('multi-unit graphemes', () => {
  it.each([
    ['他在坐着，说：“好。”', false],
    ['ASCII 1.5 and ¥€ — ①', false],
    ['e\u0301', true],
    ['a\r\nb', true],
    ['👍', true],
    ['☺\ufe0f', true],
    ['\u1100\u1161', true],
    ['Ё\u0308', true],
    ['ไทย', false],
    ['กำ', true],
  ])('%j → %s', (text, multi) => {
    expect(hasMultiUnitGraphemes(text)).toBe(multi);
    // The check agrees with the platform's own segmentation.
    expect(splitGraphemes(text).length < text.length).toBe(multi);
  });
});
