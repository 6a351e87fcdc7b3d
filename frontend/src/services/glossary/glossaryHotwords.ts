// What the enabled glossary terms will send as hot words, in one sentence.

import type { GlossaryHotwordsPreview } from '../../ipc/types/stt';

export const GLOSSARY_HOTWORDS_DEFAULT_MAX_CHARS = 12_000;

type Rec = Record<string, unknown>;
const num = (r: Rec, camel: string, snake: string): number => {
  const v = camel in r ? r[camel] : r[snake];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
};

export function parseGlossaryHotwordsPreview(raw: unknown): GlossaryHotwordsPreview | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Rec;
  const max = num(r, 'maxChars', 'max_chars');
  return {
    enabledEntryCount: num(r, 'enabledEntryCount', 'enabled_entry_count'),
    termCount: num(r, 'termCount', 'term_count'),
    includedTermCount: num(r, 'includedTermCount', 'included_term_count'),
    droppedTermCount: num(r, 'droppedTermCount', 'dropped_term_count'),
    joinedCharCount: num(r, 'joinedCharCount', 'joined_char_count'),
    submittedCharCount: num(r, 'submittedCharCount', 'submitted_char_count'),
    maxChars: max > 0 ? max : GLOSSARY_HOTWORDS_DEFAULT_MAX_CHARS,
    truncated: r.truncated === true,
    preview: typeof r.preview === 'string' ? r.preview : '',
  };
}

const n = (v: number) => v.toLocaleString('zh-CN');

export function formatGlossaryHotwordsTranscribeSummary(p: GlossaryHotwordsPreview | null): string {
  if (!p || p.termCount === 0) {
    return p && p.enabledEntryCount === 0
      ? '当前无词条纳入热词；请在下方勾选「纳入下次转写（热词）」或新建词条。'
      : '当前无热词；自动转录不会携带术语表。';
  }
  const head = `自动转录时将提交 ${n(p.includedTermCount)} 个热词（${n(p.enabledEntryCount)} 条已纳入词条，约 ${n(p.submittedCharCount)} 字，上限 ${n(p.maxChars)} 字）。`;
  return p.truncated ? `${head} 另有 ${n(p.droppedTermCount)} 个热词因超出上限未纳入；完成后转写提示条会说明。` : head;
}

/** The one-line note of the transcription confirmation; null without hot words. */
export function formatGlossaryHotwordsPreflightLine(p: GlossaryHotwordsPreview | null): string | null {
  if (!p || p.termCount === 0) return null;
  const head = `将携带 ${p.includedTermCount} 个热词（${p.enabledEntryCount} 条词条）`;
  return p.truncated ? `${head}；另有 ${p.droppedTermCount} 个因超出上限未纳入。` : `${head}。`;
}
