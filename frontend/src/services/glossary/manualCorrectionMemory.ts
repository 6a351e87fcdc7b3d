// A wrong → right pair the user adds by hand from a selection, and the
// messages of promoting right forms into the glossary.
import { inferredPairVerdict, stripCorrectionNoise } from './correctionInferPair';

export type ManualPairCheck = { ok: true; wrong: string; right: string } | { ok: false; error: string };

/** The first failing rule wins, named in the refusal. */
export function validateManualCorrectionMemoryPair(wrong: string, right: string): ManualPairCheck {
  const w = wrong.trim();
  const r = right.trim();
  if (w === '') return { ok: false, error: '请先选中要更正的文本。' };
  if (r === '') return { ok: false, error: '请输入正确形式。' };
  if (w === r) return { ok: false, error: '正确形式与选中文本相同。' };
  if (stripCorrectionNoise(w) === '' || stripCorrectionNoise(r) === '') return { ok: false, error: '仅标点或空白无法纳入记忆。' };
  const verdict = inferredPairVerdict(w, r);
  if (!verdict.ok) return { ok: false, error: verdict.reason };
  return { ok: true, wrong: verdict.before, right: verdict.after };
}

export interface PromoteOutcome {
  added: string[];
  existing: string[];
  failed: string[];
}

export function formatPromoteToast(o: PromoteOutcome): { variant: 'success' | 'info' | 'warning'; text: string } | null {
  if (o.failed.length > 0) return { variant: 'warning', text: '部分词条未能加入转写词汇表，请稍后在术语库重试' };
  if (o.added.length === 1) return { variant: 'success', text: `已将「${o.added[0]}」加入转写词汇表` };
  if (o.added.length > 1) return { variant: 'success', text: `已将 ${o.added.length} 个词条加入转写词汇表` };
  if (o.existing.length === 1) return { variant: 'info', text: `「${o.existing[0]}」已在转写词汇表中` };
  if (o.existing.length > 1) return { variant: 'info', text: '所选词条已在转写词汇表中' };
  return null;
}
