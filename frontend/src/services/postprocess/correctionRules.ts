// Rule correction without a language model: stable wrong → right pairs
// applied longest first over cleaned segment texts, the conflicts that block
// a write-back, the read-only hints and the lexicon health report.
import type { SegmentDto } from '../../ipc/types/project';
import { applySegmentTextHygiene } from '../editor/segmentTextHygiene';
import { extractSingleTextDiffParts } from '../text/textDiff';
import { hasMultiUnitGraphemes, splitGraphemes } from '../text/grapheme';
import { formatMediaTime } from '../../utils/formatMediaTime';
import { zhCompare } from '../text/collation';
import { CORRECTION_MEMORY_STABLE_HIT } from '../../ipc/correctionRecords';

export interface RulePair {
  wrong: string;
  right: string;
}

/** A stable rule or a memory row as the back end lists them. */
export interface CorrectionRuleLike {
  wrong: string;
  right: string;
  hitCount?: number;
  acceptedAsRule?: boolean;
}

export interface GraphemeRange {
  startG: number;
  endG: number;
}

/** Usable pairs: trimmed, the wrong text at least 2 code units, a right text, both different. */
export function toRulePairs(rows: readonly CorrectionRuleLike[]): RulePair[] {
  const out: RulePair[] = [];
  for (const r of rows) {
    const wrong = (r.wrong ?? '').trim();
    const right = (r.right ?? '').trim();
    if (wrong.length < 2 || right === '' || wrong === right) continue;
    out.push({ wrong, right });
  }
  return out;
}

export interface CorrectionApplyResult {
  text: string;
  replacementCount: number;
  beforeRanges: GraphemeRange[];
  afterRanges: GraphemeRange[];
}

interface CompiledPair {
  wrong: string;
  right: string;
  wrongG: string[];
  rightLenG: number;
}

/** Pairs ordered longest wrong text first (stable), grouped by their first grapheme and first code unit. */
export interface CompiledRules {
  byFirst: Map<string, CompiledPair[]>;
  /** Index into `unitLists` by a text's code unit (0: none start with it). */
  byFirstUnit: Uint16Array;
  unitLists: CompiledPair[][];
  count: number;
}

export function compileCorrectionRules(pairs: readonly RulePair[]): CompiledRules {
  const compiled = pairs
    .map((p, order) => ({ wrong: p.wrong, right: p.right, wrongG: splitGraphemes(p.wrong), rightLenG: splitGraphemes(p.right).length, order }))
    .filter((p) => p.wrongG.length > 0)
    .sort((a, b) => b.wrongG.length - a.wrongG.length || a.order - b.order);
  const byFirst = new Map<string, CompiledPair[]>();
  const byFirstUnit = new Uint16Array(0x10000);
  const unitLists: CompiledPair[][] = [[]];
  for (const p of compiled) {
    const list = byFirst.get(p.wrongG[0]!);
    if (list) list.push(p);
    else byFirst.set(p.wrongG[0]!, [p]);
    // Only a wrong text of single-unit graphemes can match a text of them.
    if (p.wrongG.length !== p.wrong.length) continue;
    const unit = p.wrong.charCodeAt(0);
    if (byFirstUnit[unit] === 0) {
      byFirstUnit[unit] = unitLists.length;
      unitLists.push([]);
    }
    unitLists[byFirstUnit[unit]!]!.push(p);
  }
  return { byFirst, byFirstUnit, unitLists, count: compiled.length };
}

function applyCodeUnits(text: string, rules: CompiledRules): CorrectionApplyResult {
  const parts: string[] = [];
  const beforeRanges: GraphemeRange[] = [];
  const afterRanges: GraphemeRange[] = [];
  let copiedFrom = 0;
  let outLen = 0;
  let i = 0;
  while (i < text.length) {
    const slot = rules.byFirstUnit[text.charCodeAt(i)]!;
    let hit: CompiledPair | undefined;
    if (slot !== 0) {
      for (const c of rules.unitLists[slot]!) {
        if (text.startsWith(c.wrong, i)) {
          hit = c;
          break;
        }
      }
    }
    if (!hit) {
      i += 1;
      continue;
    }
    if (i > copiedFrom) {
      parts.push(text.slice(copiedFrom, i));
      outLen += i - copiedFrom;
    }
    parts.push(hit.right);
    beforeRanges.push({ startG: i, endG: i + hit.wrong.length });
    afterRanges.push({ startG: outLen, endG: outLen + hit.rightLenG });
    outLen += hit.rightLenG;
    i += hit.wrong.length;
    copiedFrom = i;
  }
  if (beforeRanges.length === 0) return { text, replacementCount: 0, beforeRanges, afterRanges };
  parts.push(text.slice(copiedFrom));
  return { text: parts.join(''), replacementCount: beforeRanges.length, beforeRanges, afterRanges };
}

function applyGraphemes(text: string, rules: CompiledRules): CorrectionApplyResult {
  const g = splitGraphemes(text);
  const out: string[] = [];
  const beforeRanges: GraphemeRange[] = [];
  const afterRanges: GraphemeRange[] = [];
  let outLen = 0;
  let i = 0;
  while (i < g.length) {
    const candidates = rules.byFirst.get(g[i]!);
    let hit: CompiledPair | undefined;
    if (candidates) {
      for (const c of candidates) {
        if (i + c.wrongG.length > g.length) continue;
        let k = 1;
        while (k < c.wrongG.length && g[i + k] === c.wrongG[k]) k += 1;
        if (k === c.wrongG.length) {
          hit = c;
          break;
        }
      }
    }
    if (!hit) {
      out.push(g[i]!);
      outLen += 1;
      i += 1;
      continue;
    }
    out.push(hit.right);
    beforeRanges.push({ startG: i, endG: i + hit.wrongG.length });
    afterRanges.push({ startG: outLen, endG: outLen + hit.rightLenG });
    outLen += hit.rightLenG;
    i += hit.wrongG.length;
  }
  if (beforeRanges.length === 0) return { text, replacementCount: 0, beforeRanges, afterRanges };
  return { text: out.join(''), replacementCount: beforeRanges.length, beforeRanges, afterRanges };
}

/**
 * Walks the text grapheme by grapheme; at each position the longest matching
 * wrong text (the first in rule order among equal lengths) is replaced and
 * the walk continues after it, so matches never overlap.
 */
export function applyCorrectionRulesToText(text: string, pairs: readonly RulePair[] | CompiledRules): CorrectionApplyResult {
  const rules = 'byFirst' in pairs ? pairs : compileCorrectionRules(pairs);
  if (rules.count === 0 || text === '') return { text, replacementCount: 0, beforeRanges: [], afterRanges: [] };
  return hasMultiUnitGraphemes(text) ? applyGraphemes(text, rules) : applyCodeUnits(text, rules);
}

export interface SegmentCorrectionChange {
  segmentIdx: number;
  uid: string;
  segmentNumber: number;
  timeLabel: string;
  startTimeLabel: string;
  beforeText: string;
  afterText: string;
  replacementCount: number;
  beforeHighlights: GraphemeRange[];
  afterHighlights: GraphemeRange[];
}

function changeOf(seg: SegmentDto, idx: number, afterText: string, replacementCount: number): SegmentCorrectionChange {
  const before = seg.text ?? '';
  const parts = extractSingleTextDiffParts(before, afterText);
  const start = formatMediaTime(seg.start_sec);
  return {
    segmentIdx: idx,
    uid: (seg.uid ?? '').trim(),
    segmentNumber: idx + 1,
    timeLabel: `${start} – ${formatMediaTime(seg.end_sec)}`,
    startTimeLabel: start,
    beforeText: before,
    afterText,
    replacementCount,
    beforeHighlights: parts && parts.beforeG.endG > parts.beforeG.startG ? [parts.beforeG] : [],
    afterHighlights: parts && parts.afterG.endG > parts.afterG.startG ? [parts.afterG] : [],
  };
}

/** The rules alone over the segments that are not frozen. */
export function buildSegmentCorrectionChanges(segments: readonly SegmentDto[], pairs: readonly RulePair[]): SegmentCorrectionChange[] {
  const rules = compileCorrectionRules(pairs);
  const out: SegmentCorrectionChange[] = [];
  segments.forEach((seg, idx) => {
    if (seg.frozen) return;
    const r = applyCorrectionRulesToText(seg.text ?? '', rules);
    if (r.replacementCount > 0 && r.text !== seg.text) out.push(changeOf(seg, idx, r.text, r.replacementCount));
  });
  return out;
}

export interface StageAPreview {
  changes: SegmentCorrectionChange[];
  ruleCount: number;
  hygieneTouchedCount: number;
}

/** Hygiene, then the rules, over every segment that is not frozen. */
export function buildStageAPreviewChanges(segments: readonly SegmentDto[], pairs: readonly RulePair[]): StageAPreview {
  const rules = compileCorrectionRules(pairs);
  const changes: SegmentCorrectionChange[] = [];
  let hygieneTouchedCount = 0;
  segments.forEach((seg, idx) => {
    if (seg.frozen) return;
    const before = seg.text ?? '';
    const cleaned = applySegmentTextHygiene(before);
    const hygiene = cleaned !== before;
    if (hygiene) hygieneTouchedCount += 1;
    const r = applyCorrectionRulesToText(cleaned, rules);
    if (r.text === before) return;
    changes.push(changeOf(seg, idx, r.text, r.replacementCount + (hygiene ? 1 : 0)));
  });
  return { changes, ruleCount: pairs.length, hygieneTouchedCount };
}

export interface StableRuleConflict {
  wrong: string;
  rights: string[];
}

/** Stable rules grouped by trimmed wrong text; a group with several right texts is a conflict. */
export function detectStableCorrectionRuleConflicts(rules: readonly CorrectionRuleLike[]): StableRuleConflict[] {
  const groups = new Map<string, Set<string>>();
  for (const r of rules) {
    const wrong = (r.wrong ?? '').trim();
    const right = (r.right ?? '').trim();
    if (wrong === '' || right === '' || wrong === right) continue;
    let set = groups.get(wrong);
    if (!set) groups.set(wrong, (set = new Set()));
    set.add(right);
  }
  const out: StableRuleConflict[] = [];
  for (const [wrong, rights] of groups) {
    if (rights.size > 1) out.push({ wrong, rights: [...rights].sort(zhCompare) });
  }
  return out.sort((a, b) => zhCompare(a.wrong, b.wrong));
}

export function formatStableConflictMessage(conflicts: readonly StableRuleConflict[]): string | null {
  if (conflicts.length === 0) return null;
  const groups = conflicts.map((c) => `「${c.wrong}」对应 ${c.rights.map((r) => `「${r}」`).join('、')}`);
  return `稳定纠错规则存在冲突，请先在「热词与记忆」中决议后再应用：${groups.join('；')}`;
}

export interface CorrectionHint {
  beforeText: string;
  afterText: string;
  hitCount?: number;
}

const pairKey = (a: string, b: string) => `${a}\u0000${b}`;

/** Hints that came with the transcription ("correction_rule_hint:{before}->{after}"), stable rules left out. */
export function parseTranscribeRuleHints(warnings: readonly string[], stable: readonly RulePair[]): CorrectionHint[] {
  const stableKeys = new Set(stable.map((p) => pairKey(p.wrong.trim(), p.right.trim())));
  const seen = new Set<string>();
  const out: CorrectionHint[] = [];
  for (const w of warnings) {
    if (!w.startsWith('correction_rule_hint:')) continue;
    const body = w.slice('correction_rule_hint:'.length);
    const arrow = body.indexOf('->');
    if (arrow < 0) continue;
    const before = body.slice(0, arrow).trim();
    const after = body.slice(arrow + 2).trim();
    if (before === '' || after === '') continue;
    const key = pairKey(before, after);
    if (seen.has(key) || stableKeys.has(key)) continue;
    seen.add(key);
    out.push({ beforeText: before, afterText: after });
  }
  return out;
}

export interface MemoryRowLike {
  wrong: string;
  right: string;
  hitCount: number;
  acceptedAsRule: boolean;
}

const isStableRow = (r: MemoryRowLike) => r.acceptedAsRule || r.hitCount >= CORRECTION_MEMORY_STABLE_HIT;

/** Memory pairs still learning whose wrong text occurs in a segment that lacks the right text. */
export function listLearningCorrectionHintsForSegments(
  memory: readonly MemoryRowLike[],
  segments: readonly Pick<SegmentDto, 'text'>[],
  stable: readonly RulePair[],
  transcribeHints: readonly CorrectionHint[] = [],
): CorrectionHint[] {
  const stableKeys = new Set(stable.map((p) => pairKey(p.wrong.trim(), p.right.trim())));
  const hintKeys = new Set(transcribeHints.map((h) => pairKey(h.beforeText, h.afterText)));
  const seen = new Set<string>();
  const out: CorrectionHint[] = [];
  for (const r of memory) {
    if (isStableRow(r)) continue;
    const wrong = r.wrong.trim();
    const right = r.right.trim();
    if (wrong === '' || right === '' || wrong === right) continue;
    const key = pairKey(wrong, right);
    if (seen.has(key) || stableKeys.has(key) || hintKeys.has(key)) continue;
    if (!segments.some((s) => (s.text ?? '').includes(wrong) && !(s.text ?? '').includes(right))) continue;
    seen.add(key);
    out.push({ beforeText: wrong, afterText: right, hitCount: r.hitCount });
  }
  return out.sort((a, b) => (b.hitCount ?? 0) - (a.hitCount ?? 0) || zhCompare(a.beforeText, b.beforeText));
}

export interface LexiconHealthReport {
  stableRuleCount: number;
  memoryTotalCount: number;
  noiseHit1Count: number;
  learningHit2Count: number;
  acceptedRuleCount: number;
  stableConflictCount: number;
  orphanRuleCount: number;
  summaryLines: string[];
  hasActionableIssues: boolean;
}

export function buildLexiconHealthReport(
  memory: readonly MemoryRowLike[],
  stableRules: readonly CorrectionRuleLike[],
  segments: readonly Pick<SegmentDto, 'text'>[],
): LexiconHealthReport {
  let accepted = 0;
  let noise = 0;
  let learning = 0;
  for (const r of memory) {
    if (r.acceptedAsRule) accepted += 1;
    else if (r.hitCount === 1) noise += 1;
    else if (r.hitCount === 2) learning += 1;
  }
  const conflicts = detectStableCorrectionRuleConflicts(stableRules).length;
  let orphans = 0;
  if (stableRules.length > 0 && segments.length > 0) {
    const joined = segments.map((s) => s.text ?? '').join('\n');
    for (const r of stableRules) {
      const wrong = (r.wrong ?? '').trim();
      if (wrong.length >= 2 && !joined.includes(wrong)) orphans += 1;
    }
  }
  const lines = [`稳定纠错规则 ${stableRules.length} 条 · 记忆库共 ${memory.length} 条`];
  if (noise > 0) lines.push(`${noise} 条仅命中 1 次且未采纳（噪声候选，导出词表包前建议清理）`);
  if (learning > 0) lines.push(`${learning} 条学习中（命中 2/3，再命中 1 次可升为稳定规则）`);
  if (conflicts > 0) lines.push(`${conflicts} 组同错形多正形冲突（须先解决再写回）`);
  if (orphans > 0) lines.push(`${orphans} 条稳定规则在当前稿中无字面匹配（悬空规则）`);
  const actionable = noise > 0 || conflicts > 0 || orphans > 0;
  if (memory.length === 0 && stableRules.length === 0 && !actionable && learning === 0) lines.push('暂无纠错记忆与稳定规则。');
  else if (!actionable) lines.push('词表卫生良好，无待处理冲突或噪声项。');
  return {
    stableRuleCount: stableRules.length,
    memoryTotalCount: memory.length,
    noiseHit1Count: noise,
    learningHit2Count: learning,
    acceptedRuleCount: accepted,
    stableConflictCount: conflicts,
    orphanRuleCount: orphans,
    summaryLines: lines,
    hasActionableIssues: actionable,
  };
}
