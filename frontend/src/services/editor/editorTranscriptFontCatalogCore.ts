// The transcript font catalog's fixed data and its pure rules: which
// families are probed and in which order, which names hint at Chinese, the
// keys that tell two names of one font apart, and the native-label index.
import { containsCjkIdeograph, normalizeFontFamily } from './editorTranscriptFontLabels';

export const DEFAULT_FONT_OPTIONS: readonly string[] = ['PingFang SC', 'Songti SC', 'Hiragino Sans GB', 'Noto Sans CJK SC'];

/** The text a font must draw to count as a Chinese font. */
export const CJK_FONT_PROBE = '语段';

export const SYSTEM_FONT_CANDIDATES: readonly string[] = [
  'PingFang SC', 'PingFang TC', 'PingFang HK', 'Songti SC', 'Songti TC', 'Heiti SC', 'Heiti TC', 'Kaiti SC', 'Kaiti TC',
  'STSong', 'STHeiti', 'STKaiti', 'STFangsong', 'Hiragino Sans GB', 'Hiragino Sans CNS', 'Hiragino Mincho ProN',
  'Noto Sans CJK SC', 'Noto Sans SC', 'Noto Sans TC', 'Noto Sans HK', 'Noto Sans JP', 'Noto Serif SC', 'Noto Serif TC', 'Noto Serif JP',
  'Source Han Sans SC', 'Source Han Sans CN', 'Source Han Sans TC', 'Source Han Sans', 'Source Han Serif SC', 'Source Han Serif CN',
  'Source Han Serif TC', 'Source Han Serif', 'LXGW WenKai', 'Smiley Sans', 'Alibaba PuHuiTi', 'HarmonyOS Sans SC', 'MiSans', 'OPPOSans',
  'Segoe UI', 'Microsoft YaHei', 'SimSun', 'SimHei', 'NSimSun', 'FangSong', 'KaiTi', 'Arial', 'Helvetica Neue', 'SF Pro Text',
  'SF Pro Display', 'Avenir Next', 'Times New Roman', 'Georgia', 'Menlo', 'Monaco', 'Fira Code', 'Inter',
  // Linux has no local font query in its web view: the Chinese families its
  // distributions ship are probed by name as well.
  'Noto Serif CJK SC', 'WenQuanYi Micro Hei', 'WenQuanYi Zen Hei',
];

const CJK_NAME_HINTS = [
  'SC', 'TC', 'HK', 'JP', 'KR', 'CJK', 'Han', 'PingFang', 'Songti', 'Heiti', 'Kaiti', 'Noto Sans', 'Noto Serif', 'Source Han',
  'Hiragino', 'WenKai', 'YaHei', 'SimSun', 'SimHei', 'FangSong', 'KaiTi', 'MiSans', 'HarmonyOS', 'Alibaba', 'Smiley', 'STSong',
  'STHeiti', 'STKaiti', 'STFangsong', 'Segoe UI',
].map((h) => h.toLowerCase());

export function fontFamilyNameHintsCjk(family: string): boolean {
  const f = normalizeFontFamily(family).toLowerCase();
  return f !== '' && CJK_NAME_HINTS.some((h) => f.includes(h));
}

/** The normalised name without blanks. */
export function canonicalFontFamilyKey(name: string): string {
  return normalizeFontFamily(name).replace(/\s+/g, '');
}

const STYLE_SUFFIX =
  /[-_.]?(Regular|Italic|Oblique|Bold|Light|Medium|Semibold|SemiBold|Heavy|Black|Thin|ExtraLight|UltraLight|DemiBold|Demi|Condensed|Extended|MT)$/i;

/** A PostScript name without its style suffixes ("NotoSansCJKsc-Regular" → "NotoSansCJKsc"). */
export function postscriptFamilyKey(name: string): string {
  let key = canonicalFontFamilyKey(name);
  for (;;) {
    const next = key.replace(STYLE_SUFFIX, '');
    if (next === key || next === '') return key;
    key = next;
  }
}

/** A record of the platform's local font list. */
export interface LocalFontRecord {
  family: string;
  fullName: string;
  postscriptName: string;
  style?: string;
}

/** The family when it is Chinese, else the full name when that is, else none. */
export function pickFontMenuLabelFromMetadata(family: string, fullName: string): string | null {
  if (containsCjkIdeograph(family)) return family;
  if (containsCjkIdeograph(fullName)) return fullName;
  return null;
}

export interface LocalFontLabelIndex {
  byFamily: Map<string, string>;
  byPostscript: Map<string, string>;
}

function keep(map: Map<string, string>, key: string, label: string): void {
  if (key === '') return;
  const existing = map.get(key);
  if (existing === undefined || (!containsCjkIdeograph(existing) && containsCjkIdeograph(label))) map.set(key, label);
}

export function buildLocalFontLabelIndex(fonts: readonly LocalFontRecord[]): LocalFontLabelIndex {
  const index: LocalFontLabelIndex = { byFamily: new Map(), byPostscript: new Map() };
  for (const f of fonts) {
    const label = pickFontMenuLabelFromMetadata(f.family ?? '', f.fullName ?? '');
    if (!label) continue;
    keep(index.byFamily, normalizeFontFamily(f.family), label);
    keep(index.byPostscript, postscriptFamilyKey(f.postscriptName ?? '').toLowerCase(), label);
  }
  return index;
}

export function resolveNativeFontDisplayLabel(family: string, index: LocalFontLabelIndex): string | null {
  const f = normalizeFontFamily(family);
  const direct = index.byFamily.get(f);
  if (direct) return direct;
  const canonical = canonicalFontFamilyKey(f).toLowerCase();
  if (canonical === '') return null;
  const byKey = index.byPostscript.get(canonical);
  if (byKey) return byKey;
  for (const [key, label] of index.byPostscript) {
    if (canonical.startsWith(key) || key.startsWith(canonical)) return label;
  }
  return null;
}

/** A local font that is one of the probed candidates under another name. */
export function localFontDuplicatesCandidate(font: LocalFontRecord, candidate: string): boolean {
  const ps = postscriptFamilyKey(font.postscriptName ?? '').toLowerCase();
  const cand = canonicalFontFamilyKey(candidate).toLowerCase();
  if (ps === '' || cand === '') return false;
  return ps === cand || ps.startsWith(cand) || cand.startsWith(ps);
}

/** The menu's preview stack: the family, then the default Chinese stack. */
export function transcriptFontFamilyCssStack(family: string): string {
  const base = '"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", system-ui, sans-serif';
  const f = normalizeFontFamily(family);
  return f === '' ? base : `"${f.replace(/["\\\u0000-\u001f]/g, '')}", ${base}`;
}
