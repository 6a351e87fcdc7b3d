// Built on first use, once per page.
const collators: {
  // Chinese orderings: the plain "zh" comparison, and the pinyin collation of
  // sortable lists (numeric; "zh-Hans-CN" where pinyin is not available).
  zh: Intl.Collator | null;
  pinyin: Intl.Collator | null;
} = {
  zh: null,
  pinyin: null,
};

export function zhCompare(a: string, b: string): number {
  collators.zh ??= new Intl.Collator('zh');
  return collators.zh.compare(a, b);
}

function makePinyinCollator(): Intl.Collator {
  try {
    const c = new Intl.Collator('zh-Hans-CN-u-co-pinyin', { numeric: true });
    if (c.resolvedOptions().collation === 'pinyin') return c;
  } catch {
    // fall through to the plain locale
  }
  return new Intl.Collator('zh-Hans-CN', { numeric: true });
}

export function pinyinCompare(a: string, b: string): number {
  collators.pinyin ??= makePinyinCollator();
  return collators.pinyin.compare(a, b);
}
