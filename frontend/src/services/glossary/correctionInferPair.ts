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

export function shouldLearnInferredReplacement(removed: string, added: string): boolean {
  const pair = normalizeCorrectionLearnPair(removed, added);
  if (!pair) return false;
  for (const side of [pair.before, pair.after]) {
    if (/^[A-Za-z]+$/.test(side)) return false;
    if (splitGraphemes(side).length > MAX_SIDE_GRAPHEMES) return false;
  }
  return !(isSingleCjk(pair.before) && isSingleCjk(pair.after));
}
