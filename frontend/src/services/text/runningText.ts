// Where two pieces of text meet in running text for a reader (a paragraph of
// polished lines, two merged segments): one space between words of scripts
// written with spaces, nothing beside Chinese or Japanese text.

/** Characters of writing without spaces between words, and the punctuation set in that writing's width. */
const TIGHT =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Bopomofo}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}\u3000-\u303F\uFE30-\uFE4F\uFF00-\uFFEF]/u;
const LETTER = /\p{L}/u;
const DIGIT = /\p{Nd}/u;
const WHITE = /\s/u;
/** Marks that lean on the word before them, and marks that lean on the word after them. */
const CLOSING = /[,.;:!?)\]}”’»]/u;
const OPENING = /[(\[{“‘«]/u;

type Side = 'tight' | 'spaced' | 'neutral';

function* fromStart(s: string): Generator<string> {
  yield* s;
}

function* fromEnd(s: string): Generator<string> {
  let i = s.length;
  while (i > 0) {
    const low = s.charCodeAt(i - 1);
    const pair = i >= 2 && low >= 0xdc00 && low <= 0xdfff && s.charCodeAt(i - 2) >= 0xd800 && s.charCodeAt(i - 2) <= 0xdbff;
    const from = pair ? i - 2 : i - 1;
    yield s.slice(from, i);
    i = from;
  }
}

/**
 * What a piece reads as at one end, walking inwards: wide punctuation or a
 * Chinese or Japanese character is tight; otherwise the nearest letter
 * decides (punctuation, symbols and digits are passed over); digits alone
 * read as spaced, a piece with neither letters nor digits as neutral.
 */
function sideOf(chars: Iterable<string>): Side {
  let digit = false;
  for (const ch of chars) {
    if (TIGHT.test(ch)) return 'tight';
    if (LETTER.test(ch)) return 'spaced';
    if (DIGIT.test(ch)) digit = true;
  }
  return digit ? 'spaced' : 'neutral';
}

const first = (s: string) => fromStart(s).next().value as string;
const last = (s: string) => fromEnd(s).next().value as string;

/** "" or " ": what goes between `left` and `right` when they are read as one text. */
export function runningTextSeparator(left: string, right: string): '' | ' ' {
  if (left === '' || right === '') return '';
  const l = last(left);
  const r = first(right);
  if (WHITE.test(l) || WHITE.test(r) || OPENING.test(l) || CLOSING.test(r)) return '';
  const a = sideOf(fromEnd(left));
  const b = sideOf(fromStart(right));
  if (a === 'tight' || b === 'tight') return '';
  return a === 'spaced' || b === 'spaced' ? ' ' : '';
}

/** The pieces read as one text, each neighbouring pair joined by `runningTextSeparator`. */
export function joinRunningText(pieces: readonly string[]): string {
  let out = '';
  for (const p of pieces) out += runningTextSeparator(out, p) + p;
  return out;
}
