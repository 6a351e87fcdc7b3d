// One polish of a delivery export: the request with its rule and glossary
// hints, then the model's lines reconciled with the segments, kept only
// where the change is typo- or punctuation-sized, the stable rules on top,
// the paragraphs, the tracked-change prediction and the hint for the user.
import { graphemeCount } from '../text/grapheme';
import {
  applyStableRulesToPolishLines,
  clampExportPolishLinesToEligible,
  isPunctuationOnlyChange,
  reconcileLlmPolishLines,
  type PolishRule,
} from './exportPolishLines';
import { buildParagraphsFromBreaks, coalesceExportParagraphBreaks, paragraphsHoldLines, paragraphsMismatchText } from './exportPolishParagraphs';
import { countUnicodeScalars, EXPORT_POLISH_LINE_SEPARATOR, fingerprintExportPolishSegments } from './exportPolishRevision';
import { lineWouldHaveWordTrackMarkup } from './exportPolishTrackMarkup';
import type { ExportPolishLineChange, ExportPolishResult } from './exportPolishTypes';
import type { ExportPolishRequest, ExportPolishResponse } from '../../ipc/postprocessApi';
import type { PostprocessRuntimeBridge } from '../../ipc/types/llm';

/** The notice of a polish whose every change fell back to the transcript's line. */
export const EXPORT_POLISH_ALL_REVERTED_HINT = '模型的改动均超出可采纳范围，已全部保留原文，文档未作修订；请检查 LLM 输出';

export const EXPORT_POLISH_LOCAL_MAX_SCALARS = 40_000;
export const EXPORT_POLISH_MAX_SCALARS = 120_000;
const MAX_RULE_HINTS = 48;
const MAX_GLOSSARY_HINTS = 200;

export interface PolishBlockInput {
  lines: readonly string[];
  /** The stored configuration is a local loopback one. */
  localLoopback: boolean;
  /** A runtime bridge can be built from the stored settings. */
  hasBridge: boolean;
  llmBlockReason?: string | null;
  configHint: string;
}

export function resolveExportPolishBlockReason(i: PolishBlockInput): string | null {
  if (i.lines.length === 0) return '当前没有可导出的正文。';
  const scalars = countUnicodeScalars(i.lines.join(EXPORT_POLISH_LINE_SEPARATOR));
  if (i.localLoopback && scalars > EXPORT_POLISH_LOCAL_MAX_SCALARS) {
    return '本机 LLM 润色建议单次不超过约 4 万字；请删减语段、分批导出，或改用云端模型。';
  }
  if (scalars > EXPORT_POLISH_MAX_SCALARS) return '正文过长（超过 12 万字），请先删减语段或取消大模型润色。';
  if (!i.hasBridge) return i.llmBlockReason?.trim() || i.configHint;
  return null;
}

export function buildExportPolishRuleHints(rules: readonly PolishRule[]): string {
  const out: string[] = [];
  for (const r of rules) {
    const wrong = r.wrong.trim();
    const right = r.right.trim();
    if (wrong === '' || right === '' || wrong === right) continue;
    out.push(`- 「${wrong}」→「${right}」${graphemeCount(wrong) === 1 ? '（单字，须在对应行替换）' : ''}`);
    if (out.length >= MAX_RULE_HINTS) break;
  }
  return out.join('\n');
}

export function buildExportPolishGlossaryHints(terms: readonly string[]): string {
  const unique = [...new Set(terms.map((t) => t.trim()).filter((t) => t !== ''))];
  unique.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return unique
    .slice(0, MAX_GLOSSARY_HINTS)
    .map((t) => `- ${t}`)
    .join('\n');
}

/** The model's answer turned into the result the delivery plan consumes (no request made here). */
export function finalizeExportPolish(lines: readonly string[], reply: ExportPolishResponse, rules: readonly PolishRule[]): ExportPolishResult {
  const punct = reply.punctLines ?? [];
  if (punct.length === 0) throw new Error('模型未返回 lines（标点行），请重试。');
  const reconciled = reconcileLlmPolishLines(lines, punct);
  const clamped = clampExportPolishLinesToEligible(lines, reconciled.lines);
  const ruled = applyStableRulesToPolishLines(clamped, rules);
  const corrected = ruled.lines;
  const breaks = coalesceExportParagraphBreaks(corrected, reply.breakAfterLine ?? []);
  const paragraphs = buildParagraphsFromBreaks(corrected, breaks);
  if (paragraphs.length === 0) throw new Error('无法生成语义自然段，请重试。');
  const lineChanges: ExportPolishLineChange[] = [];
  corrected.forEach((after, i) => {
    const before = lines[i]!;
    if (after === before) return;
    lineChanges.push({ lineIndex: i, before, after, hasTrackChange: lineWouldHaveWordTrackMarkup(before, after), punctuationOnly: isPunctuationOnlyChange(before, after) });
  });

  // What the model did per line, before clamping and rules.
  let llmTypo = 0;
  let llmPunct = 0;
  lines.forEach((before, i) => {
    const m = reconciled.lines[i] ?? before;
    if (m === before) return;
    if (isPunctuationOnlyChange(before, m)) llmPunct += 1;
    else llmTypo += 1;
  });
  const typoInFinal = lineChanges.filter((c) => !c.punctuationOnly).length;
  const singleRules = rules.filter((r) => r.wrong.trim() !== '' && r.right.trim() !== '' && r.wrong.trim() !== r.right.trim() && graphemeCount(r.wrong.trim()) === 1);
  const acceptedSingle = singleRules.filter((r) => r.acceptedAsRule === true).length;
  const skippedSingle = singleRules.length - acceptedSingle;
  const hints: string[] = [];
  if (llmTypo === 0 && typoInFinal === 0) hints.push('最终无错字修订');
  if (skippedSingle > 0 && acceptedSingle === 0) hints.push(`${skippedSingle} 条单字记忆未「纳入规则」，导出不会自动替换（需在纠错记忆中点纳入规则）`);
  if (acceptedSingle > 0) hints.push(`已启用 ${acceptedSingle} 条纳入规则的单字替换`);
  if (llmTypo === 0 && typoInFinal === 0 && llmPunct > 0) hints.push('模型仅改标点；明显错字请在记忆库纳入规则或检查 LLM 配置');
  if (llmTypo === 0 && llmPunct === 0 && lineChanges.length === 0) hints.push('模型 lines 与语段未产生可展示修订，请检查 LLM 输出');
  // Every line the model changed fell back (an answer that was no polish of
  // these lines): the document is the transcript, and the notice says so.
  if (llmTypo > 0 && lineChanges.length === 0) hints.push(EXPORT_POLISH_ALL_REVERTED_HINT);
  let hint = hints.length > 0 ? hints.join('；') : null;
  const st = reconciled.stats;
  if (st.llmCount !== st.segmentCount) {
    let note = `模型返回 ${st.llmCount} 行、语段 ${st.segmentCount} 行，已自动对齐`;
    if (st.mergedSegmentPairs > 0) note += `（合并 ${st.mergedSegmentPairs} 处）`;
    if (st.paddedFromBefore > 0) note += `（${st.paddedFromBefore} 行保留原文）`;
    hint = hint ? `${hint}；${note}` : note;
  }
  const result: ExportPolishResult = {
    paragraphs,
    correctedLines: corrected,
    lineChanges,
    breakAfterLine: breaks,
    diagnosticHint: hint,
    segmentsFingerprint: fingerprintExportPolishSegments(lines),
    reconcileStats: st,
  };
  if (!paragraphsHoldLines(corrected, paragraphs)) throw new Error(paragraphsMismatchText(paragraphs.length, corrected.length));
  return result;
}

export interface ExportPolishDeps {
  listRules(): Promise<PolishRule[]>;
  listGlossaryTerms(): Promise<string[]>;
  polish(req: ExportPolishRequest): Promise<ExportPolishResponse>;
}

/** Requests the polish of the segment lines and finalizes it; rejects with the user's message. */
export async function fetchExportPolishResult(
  lines: readonly string[],
  runtime: PostprocessRuntimeBridge | null,
  blockReason: string | null,
  deps: ExportPolishDeps,
  requestId?: string,
): Promise<ExportPolishResult> {
  if (blockReason) throw new Error(blockReason);
  if (!runtime) throw new Error('LLM 未配置。');
  const [rules, terms] = await Promise.all([deps.listRules(), deps.listGlossaryTerms()]);
  const ruleHints = buildExportPolishRuleHints(rules);
  const glossaryHints = buildExportPolishGlossaryHints(terms);
  const reply = await deps.polish({
    ...(requestId ? { requestId } : {}),
    body: lines.join(EXPORT_POLISH_LINE_SEPARATOR),
    lineCount: lines.length,
    runtime,
    ...(ruleHints.trim() !== '' ? { ruleHints } : {}),
    ...(glossaryHints.trim() !== '' ? { glossaryHints } : {}),
  });
  return finalizeExportPolish(lines, reply, rules);
}
