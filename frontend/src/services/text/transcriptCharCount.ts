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

// Each UTF-16 unit's class, filled in as units are first met: the footer
// counts every segment of a file on open, and two regular expressions per
// segment cost several milliseconds on a long file.
const UNKNOWN = 0;
const BODY = 1;
const PUNCT = 2;
const OTHER = 3;
const unitClass = new Uint8Array(0x10000);

function classify(code: number): number {
  const ch = String.fromCharCode(code);
  const c = !SINGLE_CHAR_GRAPHEMES.test(ch) ? OTHER : ch.match(PUNCTUATION_CHARS) ? PUNCT : BODY;
  unitClass[code] = c;
  return c;
}

/** The count when every unit is a grapheme of its own, else -1. */
function countSingleUnitText(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    let c = unitClass[code]!;
    if (c === UNKNOWN) c = classify(code);
    if (c === OTHER) return -1;
    if (c === BODY) n += 1;
  }
  return n;
}

export function countTranscriptBodyCharacters(text: string): number {
  const single = countSingleUnitText(text);
  if (single >= 0) return single;
  let n = 0;
  for (const g of splitGraphemes(text)) if (!isPunctuationGrapheme(g)) n += 1;
  return n;
}
