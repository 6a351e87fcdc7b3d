import { describe, expect, it } from 'vitest';
import { DEFAULT_TRANSCRIPT_FONT_STACK, normalizeFontFamily, transcriptFontFamilyCssStack } from './editorTranscriptFontCatalogCore';

describe('transcript font stack', () => {
  it.each([
    ['', '"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", system-ui, sans-serif'],
    ["'LXGW WenKai'", '"LXGW WenKai", "PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", system-ui, sans-serif'],
    ['Noto Sans CJK SC', '"Noto Sans CJK SC", "PingFang SC", "Hiragino Sans GB", system-ui, sans-serif'],
  ])('%j', (family, stack) => {
    expect(transcriptFontFamilyCssStack(family)).toBe(stack);
  });

  it('defaults to PingFang SC with the Chinese fallbacks, never a monospaced face', () => {
    expect(DEFAULT_TRANSCRIPT_FONT_STACK).toBe('"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", system-ui, sans-serif');
    expect(normalizeFontFamily(' "Songti SC" ')).toBe('Songti SC');
  });
});
