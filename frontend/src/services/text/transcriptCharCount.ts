// Transcript length as the footer and the export tools report it: visible
// characters, punctuation and the ideographic space not counted.
import { splitGraphemes } from './grapheme';

const PUNCTUATION = /^[\p{P}\u3000]+$/u;
const PUNCTUATION_CHARS = /[\p{P}\u3000]/gu;
// Characters that are each a grapheme of their own whatever follows them:
// printable ASCII, tab and line feed, Latin-1, general punctuation, CJK
// symbols, kana, ideographs and full-width forms (no combining marks,
// joiners, variation selectors, surrogates or CR).
const SINGLE_CHAR_GRAPHEMES = /^[\t\n\x20-\x7E\u00A0-\u00FF\u2010-\u2027\u2030-\u205E\u3000-\u3029\u3030-\u3098\u309B-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF01-\uFF9D\uFFA0-\uFFEF]*$/;

export function isPunctuationGrapheme(ch: string): boolean {
  return ch !== '' && PUNCTUATION.test(ch);
}

export function countTranscriptBodyCharacters(text: string): number {
  if (SINGLE_CHAR_GRAPHEMES.test(text)) return text.length - (text.match(PUNCTUATION_CHARS)?.length ?? 0);
  let n = 0;
  for (const g of splitGraphemes(text)) if (!isPunctuationGrapheme(g)) n += 1;
  return n;
}
