// Which wrong → right pairs are worth learning: punctuation and white space
// around them do not count, single-character swaps and Latin-only words are
// too weak to become rules.
import { splitGraphemes } from '../text/grapheme';

const NOISE = new Set([' ', '\t', '\r', '\n', '\u3000', '，', '。', '！', '？', '；', '、', ',', '.', '!', '?', ';', ':', '：']);
const MAX_SIDE_GRAPHEMES = 8;

/** The text without white space and the listed punctuation. */
export function stripCorrectionNoise(text: string): string {
  return splitGraphemes(text.trim())
    .filter((g) => !NOISE.has(g) && g.trim() !== '')
    .join('');
}

/** Both sides without noise characters; null when either is empty or they are equal. */
export function normalizeCorrectionLearnPair(removed: string, added: string): { before: string; after: string } | null {
  const before = stripCorrectionNoise(removed);
  const after = stripCorrectionNoise(added);
  if (before === '' || after === '' || before === after) return null;
  return { before, after };
}

function isSingleCjk(text: string): boolean {
  const g = splitGraphemes(text);
  if (g.length !== 1) return false;
  const cp = text.codePointAt(0)!;
  return (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x20000 && cp <= 0x2a6df);
}

/**
 * The pair the memory would keep (its sides without noise), or the rule that
 * refuses it, in words the user reads: a reason quotes the side as typed.
 */
export type CorrectionPairVerdict = { ok: true; before: string; after: string } | { ok: false; reason: string };

const LATIN_LETTERS_ONLY = /^[A-Za-z]+$/;

function pairVerdict(removed: string, added: string, maxSide: number, length: (side: string) => number): CorrectionPairVerdict {
  const pair = normalizeCorrectionLearnPair(removed, added);
  if (!pair) return { ok: false, reason: '去掉标点与空白后两边相同，不纳入纠错记忆。' };
  const sides: ReadonlyArray<[string, string]> = [
    [pair.before, removed.trim()],
    [pair.after, added.trim()],
  ];
  for (const [side, typed] of sides) {
    if (LATIN_LETTERS_ONLY.test(side)) return { ok: false, reason: `「${typed}」只由拉丁字母组成，这类词对不纳入纠错记忆。` };
  }
  for (const [side, typed] of sides) {
    if (length(side) > maxSide) return { ok: false, reason: `「${typed}」超过 ${maxSide} 个字，过长的词对不纳入纠错记忆。` };
  }
  if (isSingleCjk(pair.before) && isSingleCjk(pair.after)) return { ok: false, reason: '单个汉字换成另一个汉字，这类单字替换不纳入纠错记忆。' };
  return { ok: true, ...pair };
}

/** A pair taken from the user's edit (the manual dialog and the save's inferred pairs): sides of at most 8 graphemes. */
export function inferredPairVerdict(removed: string, added: string): CorrectionPairVerdict {
  return pairVerdict(removed, added, MAX_SIDE_GRAPHEMES, (side) => splitGraphemes(side).length);
}

const MAX_EXPLICIT_SIDE_CHARS = 32;

/** The back end's rule for an explicit pair of a save (a replace all): sides of at most 32 characters. */
export function explicitPairVerdict(before: string, after: string): CorrectionPairVerdict {
  return pairVerdict(before, after, MAX_EXPLICIT_SIDE_CHARS, (side) => Array.from(side).length);
}

export function shouldLearnInferredReplacement(removed: string, added: string): boolean {
  return inferredPairVerdict(removed, added).ok;
}
