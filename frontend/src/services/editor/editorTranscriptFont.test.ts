import { beforeEach, describe, expect, it } from 'vitest';
import { buildTranscriptFontOptions, type FontSetLike } from './editorTranscriptFontCatalog';
import {
  DEFAULT_FONT_OPTIONS,
  buildLocalFontLabelIndex,
  localFontDuplicatesCandidate,
  postscriptFamilyKey,
  resolveNativeFontDisplayLabel,
  transcriptFontFamilyCssStack,
  type LocalFontRecord,
} from './editorTranscriptFontCatalogCore';
import { normalizeFontFamily, transcriptFontFamilyDisplayLabel } from './editorTranscriptFontLabels';
import {
  TRANSCRIPT_FONT_FAMILY_STORAGE_KEY,
  TRANSCRIPT_FONT_ITALIC_STORAGE_KEY,
  TRANSCRIPT_FONT_WEIGHT_STORAGE_KEY,
  readStoredTranscriptFontAppearance,
  setTranscriptFontFamily,
  transcriptFontStore,
} from './editorTranscriptFontRuntime';

describe('font labels', () => {
  it.each([
    ['Noto Sans KR', '思源黑体-韩'],
    ['Noto Sans CJK KR', '思源黑体-韩'],
    ['Noto Serif CJK SC', '思源宋体-简'],
    ['PingFang SC', '苹方-简'],
    ['PingFang MO', 'PingFang MO'],
    ['Heiti', '黑体'],
    ['Source Han Sans HK', '思源黑体-港'],
    ['LXGW WenKai', '霞鹜文楷'],
    ['LXGW WenKai TC', 'LXGW WenKai-繁'],
    ['Foo CJK jp', 'Foo-日'],
    ['思源宋体 Heavy', '思源宋体 Heavy'],
    ['Inter', 'Inter'],
    ['', '默认字体'],
    ["  'LXGW WenKai'  ", '霞鹜文楷'],
  ])('%j → %s', (family, label) => {
    expect(transcriptFontFamilyDisplayLabel(family)).toBe(label);
  });

  it('normalises quotes and strips style suffixes from PostScript names', () => {
    expect(normalizeFontFamily(`"'Noto Sans SC'"`)).toBe('Noto Sans SC');
    expect(postscriptFamilyKey('NotoSansCJKsc-Regular')).toBe('NotoSansCJKsc');
    expect(postscriptFamilyKey('Arial-BoldItalicMT')).toBe('Arial');
    expect(postscriptFamilyKey('SourceHanSerifSC-SemiBold')).toBe('SourceHanSerifSC');
  });

  it('keeps quotes, backslashes and line breaks out of the CSS stack', () => {
    expect(transcriptFontFamilyCssStack('A"b\\c\nd')).toBe('"Abcd", "PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", system-ui, sans-serif');
    expect(transcriptFontFamilyCssStack('')).toBe('"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", system-ui, sans-serif');
  });

  it('indexes native Chinese names: an English family with a Chinese full name gets that name', () => {
    const fonts: LocalFontRecord[] = [
      { family: 'Hannotate SC', fullName: '手札体-简 常规体', postscriptName: 'HannotateSC-W5' },
      { family: 'Hannotate SC', fullName: 'Hannotate SC Bold', postscriptName: 'HannotateSC-W7' },
      { family: 'Arial', fullName: 'Arial', postscriptName: 'ArialMT' },
    ];
    const index = buildLocalFontLabelIndex(fonts);
    expect(resolveNativeFontDisplayLabel('Hannotate SC', index)).toBe('手札体-简 常规体');
    expect(resolveNativeFontDisplayLabel('Arial', index)).toBeNull();
    expect(localFontDuplicatesCandidate({ family: 'Noto Sans CJK SC', fullName: '', postscriptName: 'NotoSansCJKsc-Regular' }, 'Noto Sans CJK SC')).toBe(true);
    expect(localFontDuplicatesCandidate({ family: 'Foo', fullName: '', postscriptName: 'Foo-Regular' }, 'Noto Sans CJK SC')).toBe(false);
  });
});

/** A machine with the given fonts installed: the font set says yes to all, the drawing knows. */
function machine(installed: string[]) {
  const fonts: FontSetLike = { check: () => true, load: async () => [] };
  const probe = (family: string) => installed.includes(family);
  return { fonts, probe };
}

describe('font catalog', () => {
  it('offers the installed candidates in candidate order, and nothing of what is missing', async () => {
    const catalog = await buildTranscriptFontOptions({ ...machine(['WenQuanYi Micro Hei', 'LXGW WenKai', 'Noto Sans CJK SC']) });
    expect(catalog.families).toEqual(['Noto Sans CJK SC', 'LXGW WenKai', 'WenQuanYi Micro Hei']);
    expect(catalog.displayLabels['LXGW WenKai']).toBe('霞鹜文楷');
  });

  it('adds a stored family only when it is installed; nothing found gives the four defaults', async () => {
    const m = machine(['LXGW WenKai', 'Zhuque Fangsong SC']);
    const withStored = await buildTranscriptFontOptions({ ...m, storedFamily: "'Zhuque Fangsong SC'" });
    expect(withStored.families).toEqual(['LXGW WenKai', 'Zhuque Fangsong SC']);
    const missingStored = await buildTranscriptFontOptions({ ...m, storedFamily: 'Not Installed SC' });
    expect(missingStored.families).toEqual(['LXGW WenKai']);
    const none = await buildTranscriptFontOptions({ ...machine([]) });
    expect(none.families).toEqual([...DEFAULT_FONT_OPTIONS]);
    expect(none.displayLabels['Hiragino Sans GB']).toBe('冬青黑体-简');
    expect((await buildTranscriptFontOptions({ fonts: null })).families).toEqual([...DEFAULT_FONT_OPTIONS]);
  });

  it('adds local Chinese fonts after the candidates, by label in pinyin order, with their native names', async () => {
    const m = machine(['Noto Sans CJK SC', 'Zhuque Fangsong SC', 'Alpha Kai SC', 'Arial Unicode']);
    const local: LocalFontRecord[] = [
      { family: 'Noto Sans CJK SC', fullName: 'Noto Sans CJK SC', postscriptName: 'NotoSansCJKsc-Regular' },
      { family: 'Zhuque Fangsong SC', fullName: '朱雀仿宋', postscriptName: 'ZhuqueFangsongSC-Regular' },
      { family: 'Alpha Kai SC', fullName: '阿尔法楷体', postscriptName: 'AlphaKaiSC-Regular' },
      { family: 'Arial Unicode', fullName: 'Arial Unicode', postscriptName: 'ArialUnicode' },
    ];
    const catalog = await buildTranscriptFontOptions({ ...m, queryLocalFonts: async () => local });
    // 阿 (a) before 朱 (zhu); the candidate is not listed twice; no hint, no entry.
    expect(catalog.families).toEqual(['Noto Sans CJK SC', 'Alpha Kai SC', 'Zhuque Fangsong SC']);
    expect(catalog.displayLabels['Zhuque Fangsong SC']).toBe('朱雀仿宋');
    const denied = await buildTranscriptFontOptions({ ...m, queryLocalFonts: async () => Promise.reject(new Error('denied')) });
    expect(denied.families).toEqual(['Noto Sans CJK SC']);
  });
});

describe('stored transcript font', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [{ weight: '600', italic: 'true' }, { weight: 500, italic: false }],
    [{ weight: '700', italic: '1' }, { weight: 700, italic: true }],
    [{ weight: 'bold', italic: '0' }, { weight: 500, italic: false }],
  ])('weight %j', (stored, expected) => {
    localStorage.setItem(TRANSCRIPT_FONT_WEIGHT_STORAGE_KEY, stored.weight);
    localStorage.setItem(TRANSCRIPT_FONT_ITALIC_STORAGE_KEY, stored.italic);
    expect(readStoredTranscriptFontAppearance()).toMatchObject(expected);
  });

  it('reads a quoted family, defaults to PingFang SC, and never writes an empty family', () => {
    expect(readStoredTranscriptFontAppearance().family).toBe('PingFang SC');
    localStorage.setItem(TRANSCRIPT_FONT_FAMILY_STORAGE_KEY, "'LXGW WenKai'");
    expect(readStoredTranscriptFontAppearance().family).toBe('LXGW WenKai');
    setTranscriptFontFamily('Noto Sans SC');
    expect(localStorage.getItem(TRANSCRIPT_FONT_FAMILY_STORAGE_KEY)).toBe('Noto Sans SC');
    setTranscriptFontFamily('  ');
    expect(localStorage.getItem(TRANSCRIPT_FONT_FAMILY_STORAGE_KEY)).toBe('Noto Sans SC');
    expect(transcriptFontStore.getState().family).toBe('Noto Sans SC');
  });
});
