// Transcript length as the footer and the export tools report it: visible
// characters, punctuation and the ideographic space not counted.
import { splitGraphemes } from './grapheme';

const PUNCTUATION = /^[\p{P}\u3000]+$/u;

export function isPunctuationGrapheme(ch: string): boolean {
  return ch !== '' && PUNCTUATION.test(ch);
}

export function countTranscriptBodyCharacters(text: string): number {
  let n = 0;
  for (const g of splitGraphemes(text)) if (!isPunctuationGrapheme(g)) n += 1;
  return n;
}
