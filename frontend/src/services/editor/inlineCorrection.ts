// The inline correction of the transcript: where the correction memory's
// stable rules find a wrong form in a text (the same longest-first walk that
// 规则纠错 applies, so an underline shows exactly what it would replace), and
// the right forms the popover offers for one wrong form.
import type { CorrectionMemoryEntryRow, CorrectionRuleRow } from '../../ipc/correctionRecords';
import { correctionMemoryStableLabel } from '../glossary/correctionMemoryHelpers';
import { applyCorrectionRulesToText, compileCorrectionRules, toRulePairs, type CompiledRules } from '../postprocess/correctionRules';
import { hasMultiUnitGraphemes, splitGraphemes } from '../text/grapheme';

/** One underlined occurrence: UTF-16 offsets in the text, the wrong form and its stable rule's right form. */
export interface InlineCorrectionSpan {
  from: number;
  to: number;
  wrong: string;
  right: string;
}

export type InlineCorrectionSpansForText = (text: string) => readonly InlineCorrectionSpan[];

/** A right form the popover offers: the stable rule's first, then the memory's others. */
export interface InlineCorrectionSuggestion {
  right: string;
  hitCount: number;
  /** "已采纳", "已稳定" or "学习中". */
  statusLabel: string;
  stable: boolean;
}

const NO_SPANS: readonly InlineCorrectionSpan[] = [];

/**
 * The span finder of a set of stable rules, minus the ignored wrong forms.
 * Answers are kept per text (a line typed into changes its text, so a kept
 * answer is never stale); the cache is dropped when it grows large.
 */
export function buildInlineCorrectionSpans(rules: readonly CorrectionRuleRow[], ignored: ReadonlySet<string> = new Set()): InlineCorrectionSpansForText {
  const pairs = toRulePairs(rules).filter((p) => !ignored.has(p.wrong));
  if (pairs.length === 0) return () => NO_SPANS;
  const compiled: CompiledRules = compileCorrectionRules(pairs);
  const rightOf = new Map<string, string>();
  for (const p of pairs) if (!rightOf.has(p.wrong)) rightOf.set(p.wrong, p.right);
  const cache = new Map<string, readonly InlineCorrectionSpan[]>();
  return (text) => {
    if (text === '') return NO_SPANS;
    const kept = cache.get(text);
    if (kept) return kept;
    const spans = findSpans(text, compiled);
    if (cache.size >= 4000) cache.clear();
    cache.set(text, spans);
    return spans;
  };

  function findSpans(text: string, rules: CompiledRules): readonly InlineCorrectionSpan[] {
    const { beforeRanges } = applyCorrectionRulesToText(text, rules);
    if (beforeRanges.length === 0) return NO_SPANS;
    // Grapheme ranges; a text of one code unit per grapheme needs no conversion.
    let offsets: number[] | null = null;
    if (hasMultiUnitGraphemes(text)) {
      offsets = [0];
      for (const g of splitGraphemes(text)) offsets.push(offsets[offsets.length - 1]! + g.length);
    }
    return beforeRanges.map((r) => {
      const from = offsets ? offsets[r.startG]! : r.startG;
      const to = offsets ? offsets[r.endG]! : r.endG;
      const wrong = text.slice(from, to);
      return { from, to, wrong, right: rightOf.get(wrong) ?? '' };
    });
  }
}

/**
 * The right forms of one wrong form: the stable rules' first (in the back
 * end's order: the one 规则纠错 applies leads), then every other right form
 * the memory holds for it, most hits first; each once.
 */
export function inlineCorrectionSuggestions(
  wrong: string,
  rules: readonly CorrectionRuleRow[],
  memory: readonly CorrectionMemoryEntryRow[],
): InlineCorrectionSuggestion[] {
  const key = wrong.trim();
  const out: InlineCorrectionSuggestion[] = [];
  const seen = new Set<string>();
  const add = (right: string, hitCount: number, acceptedAsRule: boolean, stable: boolean) => {
    const r = right.trim();
    if (r === '' || r === key || seen.has(r)) return;
    seen.add(r);
    out.push({ right: r, hitCount, stable, statusLabel: correctionMemoryStableLabel({ acceptedAsRule, hitCount }) });
  };
  for (const rule of rules) if (rule.wrong.trim() === key) add(rule.right, rule.hitCount, rule.acceptedAsRule, true);
  const others = memory.filter((m) => m.wrong.trim() === key).sort((a, b) => b.hitCount - a.hitCount || b.updatedAtMs - a.updatedAtMs);
  for (const m of others) add(m.right, m.hitCount, m.acceptedAsRule, m.isStable);
  return out;
}

/**
 * Where the wrong form is in the text now: at the offset it was seen at, or
 * the occurrence nearest to it (the text may have changed meanwhile); null
 * when it is gone.
 */
export function locateWrongForm(text: string, wrong: string, near: number): number | null {
  if (wrong === '') return null;
  if (text.startsWith(wrong, near)) return near;
  let best: number | null = null;
  for (let at = text.indexOf(wrong); at >= 0; at = text.indexOf(wrong, at + 1)) {
    if (best === null || Math.abs(at - near) < Math.abs(best - near)) best = at;
  }
  return best;
}

const GAP_PX = 4;
const MARGIN_PX = 8;

/** Below the word, or above it when there is no room below; inside the window. */
export function inlineCorrectionPopoverPosition(
  anchor: { left: number; top: number; bottom: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number; offsetX: number; offsetY: number },
): { left: number; top: number } {
  const maxLeft = viewport.offsetX + viewport.width - MARGIN_PX - size.width;
  const left = Math.max(viewport.offsetX + MARGIN_PX, Math.min(anchor.left, maxLeft));
  const below = anchor.bottom + GAP_PX;
  const fitsBelow = below + size.height <= viewport.offsetY + viewport.height - MARGIN_PX;
  const top = fitsBelow ? below : Math.max(viewport.offsetY + MARGIN_PX, anchor.top - GAP_PX - size.height);
  return { left: Math.round(left), top: Math.round(top) };
}
