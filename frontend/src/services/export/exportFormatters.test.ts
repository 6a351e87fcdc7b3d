import { describe, expect, it } from 'vitest';
import { formatSrt, formatSrtTime, formatTxt, type ExportSegment } from './exportFormatters';
import { docxExportBasename, safeExportBasename } from './safeExportBasename';
import {
  mergeExportPolishBreaksWithBlockBoundaries,
  resolveDocxDeliveryTimeBlocks,
  resolvePolishParagraphCountsPerBlock,
  segmentsForDeliveryExport,
} from './exportDocxDeliveryBlocks';
import { buildDocxExportLayoutOptions, buildDocxExportMetaLine, formatRecordingFileNameForExport } from './exportDocxLayoutOptions';

const seg = (idx: number, start: number, end: number, text: string, extra: Partial<ExportSegment & { frozen: boolean }> = {}) => ({
  idx,
  start_sec: start,
  end_sec: end,
  text,
  ...extra,
});

describe('TXT and SRT', () => {
  const segments = [seg(0, 0, 1.5, '你好', { annotation: '  停顿 ' }), seg(1, 1.5, 3, ''), seg(2, 3, 3723.4567, '第二行\r\n\r\n  \n接着说  ')];

  it('writes one line per segment with the note in full-width parentheses', () => {
    expect(formatTxt(segments)).toBe('你好（停顿）\n\n第二行\r\n\r\n  \n接着说  ');
  });

  it('writes numbered cues, keeps empty ones, and never leaves a blank line inside a cue', () => {
    expect(formatSrt(segments)).toBe(
      '1\n00:00:00,000 --> 00:00:01,500\n你好（停顿）\n\n' +
        '2\n00:00:01,500 --> 00:00:03,000\n\n\n' +
        '3\n00:00:03,000 --> 01:02:03,457\n第二行\n接着说\n',
    );
  });

  it.each([
    [3723.4567, '01:02:03,457'],
    [-1, '00:00:00,000'],
    [Number.NaN, '00:00:00,000'],
    [Number.POSITIVE_INFINITY, '00:00:00,000'],
    [59.9996, '00:01:00,000'],
    [360_000.25, '100:00:00,250'],
  ])('formats %s as %s', (sec, text) => {
    expect(formatSrtTime(sec)).toBe(text);
  });
});

describe('safe export names', () => {
  it.each([
    ['CON', 'txt', 'CON_.txt'],
    ['lpt9', 'txt', 'lpt9_.txt'],
    ['..a/b..', 'txt', 'a_b.txt'],
    ['第三讲/课堂录音', 'srt', '第三讲_课堂录音.srt'],
    ['///', 'txt', 'export.txt'],
    ['', 'zip', 'export.zip'],
    ['a\u0001b::c"d', 'txt', 'a_b_c_d.txt'],
    ['  .hidden. ', 'srt', 'hidden.srt'],
  ] as const)('%j → %s', (label, ext, name) => {
    expect(safeExportBasename(label, ext)).toBe(name);
  });

  it('names a DOCX by its label and layout', () => {
    expect(docxExportBasename('访谈录音', '逐字稿')).toBe('访谈录音-逐字稿.docx');
    expect(docxExportBasename('  ', '讲稿')).toBe('export-讲稿.docx');
  });
});

describe('delivery blocks', () => {
  const all = [
    seg(0, 0, 2, '甲'),
    seg(1, 2, 4, '  '),
    // Only a control character: no line of the polish, so no unit of a block.
    seg(1, 3, 20, ' \u001e '),
    seg(2, 4, 6, '乙'),
    seg(3, 6, 8, '冻结', { frozen: true }),
    seg(4, 9, 8.5, '丙'),
    seg(5, Number.NaN, Number.NaN, '丁'),
  ];

  it('splits at frozen segments, skips empty ones, spans finite times', () => {
    expect(resolveDocxDeliveryTimeBlocks(all)).toEqual([
      { startSec: 0, endSec: 6, segmentCount: 2 },
      { startSec: 8.5, endSec: 9, segmentCount: 2 },
    ]);
  });

  it('drops a block without a finite span', () => {
    expect(resolveDocxDeliveryTimeBlocks([seg(0, Number.NaN, Number.NaN, 'x')])).toEqual([]);
  });

  it('renumbers and leaves frozen segments out of the delivered list', () => {
    expect(segmentsForDeliveryExport([{ idx: 7, frozen: false }, { idx: 3, frozen: true }, { idx: 9 }]).map((s) => s.idx)).toEqual([0, 2]);
  });

  it('forces a paragraph break at every block boundary and counts paragraphs per block', () => {
    const blocks = resolveDocxDeliveryTimeBlocks(all);
    const breaks = mergeExportPolishBreaksWithBlockBoundaries([0, 2, 9], blocks, 4);
    expect(breaks).toEqual([0, 1, 2]);
    expect(resolvePolishParagraphCountsPerBlock([0, 1, 2, 3], blocks, 4)).toEqual([2, 2]);
    expect(resolvePolishParagraphCountsPerBlock([0, 2], blocks, 5)).toEqual([2]);
    expect(resolvePolishParagraphCountsPerBlock([], blocks, 4)).toEqual([0]);
  });

  it('sends block counts only in the lecture and clean layouts, and only when they match', () => {
    const blocks = [
      { startSec: 0, endSec: 1, segmentCount: 3 },
      { startSec: 2, endSec: 3, segmentCount: 1 },
    ];
    const base = { blocks, recordingFileName: 'r', metadata: { transcriber: ' 王五 ' }, now: new Date(2024, 0, 5) };
    expect(buildDocxExportLayoutOptions({ ...base, mode: 'verbatim', paragraphCounts: null, includeProjectMetadata: false }).deliveryTimeBlocks).toBeNull();
    expect(buildDocxExportLayoutOptions({ ...base, mode: 'lecture', paragraphCounts: null, includeProjectMetadata: false })).toEqual({
      deliveryTimeBlocks: [
        { startSec: 0, endSec: 1, unitCount: 3 },
        { startSec: 2, endSec: 3, unitCount: 1 },
      ],
      recordingFileName: 'r',
      footerTranscriberName: '王五',
      footerTranscribedAt: '2024-01-05',
    });
    const polished = buildDocxExportLayoutOptions({ ...base, mode: 'clean', paragraphCounts: [4], includeProjectMetadata: true });
    expect(polished.deliveryTimeBlocks).toBeNull();
    expect(polished.footerTranscriberName).toBeNull();
  });

  it('writes the filled session fields in order, and names the recording', () => {
    expect(buildDocxExportMetaLine({ subject: '口述史', narrator: ' 张三 ', location: '' }, true)).toBe('讲述人：张三\n主题：口述史');
    expect(buildDocxExportMetaLine({ narrator: '张三' }, false)).toBe('');
    expect(formatRecordingFileNameForExport('访谈', 'C:\\media\\a1.wav')).toBe('访谈 (a1.wav)');
    expect(formatRecordingFileNameForExport('a1.wav', '/m/a1.wav')).toBe('a1.wav');
    expect(formatRecordingFileNameForExport('', '/m/x/')).toBe('x');
  });
});
