// Chinese menu labels of font families: a fixed table, base names with
// region suffixes ("Noto Sans KR" → 思源黑体-韩), and the native Chinese names
// the platform's local font list may carry.

export const TRANSCRIPT_FONT_FAMILY_ZH_LABELS: Readonly<Record<string, string>> = {
  'PingFang SC': '苹方-简',
  'PingFang TC': '苹方-繁',
  'PingFang HK': '苹方-港',
  'Songti SC': '宋体-简',
  'Songti TC': '宋体-繁',
  'Heiti SC': '黑体-简',
  'Heiti TC': '黑体-繁',
  'Kaiti SC': '楷体-简',
  'Kaiti TC': '楷体-繁',
  STSong: '华文宋体',
  STHeiti: '华文黑体',
  STKaiti: '华文楷体',
  STFangsong: '华文仿宋',
  'Hiragino Sans GB': '冬青黑体-简',
  'Hiragino Sans CNS': '冬青黑体-繁',
  'Hiragino Mincho ProN': '冬青明朝',
  'Noto Sans CJK SC': '思源黑体-简',
  'Noto Sans SC': '思源黑体-简',
  'Noto Sans TC': '思源黑体-繁',
  'Noto Sans HK': '思源黑体-港',
  'Noto Sans JP': '思源黑体-日',
  'Noto Serif SC': '思源宋体-简',
  'Noto Serif TC': '思源宋体-繁',
  'Noto Serif JP': '思源宋体-日',
  'Source Han Sans SC': '思源黑体-简',
  'Source Han Sans CN': '思源黑体-简',
  'Source Han Sans TC': '思源黑体-繁',
  'Source Han Sans': '思源黑体',
  'Source Han Serif SC': '思源宋体-简',
  'Source Han Serif CN': '思源宋体-简',
  'Source Han Serif TC': '思源宋体-繁',
  'Source Han Serif': '思源宋体',
  'LXGW WenKai': '霞鹜文楷',
  'Smiley Sans': '得意黑',
  'Alibaba PuHuiTi': '阿里巴巴普惠体',
  'HarmonyOS Sans SC': '鸿蒙无衬线-简',
  MiSans: '小米无衬线',
  OPPOSans: 'OPPO 无衬线',
  'Segoe UI': 'Segoe 用户界面',
  'Microsoft YaHei': '微软雅黑',
  SimSun: '宋体',
  SimHei: '黑体',
  NSimSun: '新宋体',
  FangSong: '仿宋',
  KaiTi: '楷体',
  // The Chinese families Linux distributions ship.
  'WenQuanYi Micro Hei': '文泉驿微米黑',
  'WenQuanYi Zen Hei': '文泉驿正黑',
};

const BASE_LABELS: ReadonlyArray<[string, string]> = [
  ['PingFang', '苹方'],
  ['Songti', '宋体'],
  ['Heiti', '黑体'],
  ['Kaiti', '楷体'],
  ['Noto Sans', '思源黑体'],
  ['Noto Serif', '思源宋体'],
  ['Source Han Sans', '思源黑体'],
  ['Source Han Serif', '思源宋体'],
  ['HarmonyOS Sans', '鸿蒙 Sans'],
  ['Yuanti', '圆体'],
  ['Baoli', '报隶'],
  ['Lantinghei', '兰亭黑'],
  ['Libian', '隶变'],
  ['Wawati', '娃娃体'],
  ['Weibei', '魏碑'],
  ['Xingkai', '行楷'],
  ['Hannotate SC', '手札体-简'],
  ['HanziPen SC', '翩翩体-简'],
  ['Hiragino Sans', '冬青黑体'],
];

const REGION_LABELS: Readonly<Record<string, string>> = {
  SC: '简',
  TC: '繁',
  HK: '港',
  JP: '日',
  KR: '韩',
  CN: '简',
  GB: '简',
  CNS: '繁',
};

const REGION_SUFFIX = /^(.*) (SC|TC|HK|JP|KR|CN|GB|CNS)$/i;
const NAME_CJK_REGION = /^(.+?) (?:CJK )?(SC|TC|HK|JP|KR|CN|GB|CNS)$/i;
const CJK_IDEOGRAPH = /[\u4e00-\u9fff]/;

export const DEFAULT_FONT_LABEL = '默认字体';

/** Strips surrounding quotes and blanks. */
export function normalizeFontFamily(raw: string | null | undefined): string {
  let s = (raw ?? '').trim();
  while (s.length >= 2 && ((s.startsWith('"') && s.endsWith('"')) || (s.startsWith("'") && s.endsWith("'")))) s = s.slice(1, -1).trim();
  return s;
}

export function containsCjkIdeograph(text: string): boolean {
  return CJK_IDEOGRAPH.test(text);
}

/** The menu label of a family without a native label. */
export function transcriptFontFamilyDisplayLabel(raw: string): string {
  const family = normalizeFontFamily(raw);
  if (family === '') return DEFAULT_FONT_LABEL;
  const fixed = TRANSCRIPT_FONT_FAMILY_ZH_LABELS[family];
  if (fixed) return fixed;
  if (containsCjkIdeograph(family)) return family;
  const region = REGION_SUFFIX.exec(family);
  for (const [base, label] of BASE_LABELS) {
    if (family === base) return label;
    if (region) {
      const prefix = region[1]!;
      if (prefix === base || prefix.startsWith(`${base} `)) return `${label}-${REGION_LABELS[region[2]!.toUpperCase()]}`;
    }
  }
  const m = NAME_CJK_REGION.exec(family);
  if (m) {
    const name = m[1]!;
    const base = BASE_LABELS.find(([b]) => b === name)?.[1] ?? name;
    return `${base}-${REGION_LABELS[m[2]!.toUpperCase()]}`;
  }
  return family;
}

/** The native label when the index has one, else the table's. */
export function resolveTranscriptFontDisplayLabel(family: string, nativeLabels?: ReadonlyMap<string, string> | null): string {
  return nativeLabels?.get(normalizeFontFamily(family)) ?? transcriptFontFamilyDisplayLabel(family);
}
