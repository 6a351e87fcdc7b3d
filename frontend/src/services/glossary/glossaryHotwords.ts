// What the enabled glossary terms will send as hot words, in one sentence.

import type { GlossaryHotwordsPreview } from '../../ipc/types/stt';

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
