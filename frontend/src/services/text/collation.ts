// Chinese orderings: the plain "zh" comparison, and the pinyin collation of
// sortable lists (numeric; "zh-Hans-CN" where pinyin is not available).

let zh: Intl.Collator | null = null;
let pinyin: Intl.Collator | null = null;

export function zhCompare(a: string, b: string): number {
  zh ??= new Intl.Collator('zh');
  return zh.compare(a, b);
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
  pinyin ??= makePinyinCollator();
  return pinyin.compare(a, b);
}
