// Deterministic cleaning of a segment's text for delivery: width of
// punctuation, letters and digits, white space, repeated punctuation.

const HALF_TO_FULL: Readonly<Record<string, string>> = {
  ',': '，',
  '!': '！',
  '?': '？',
  ';': '；',
  ':': '：',
  '(': '（',
  ')': '）',
  '[': '［',
  ']': '］',
  '{': '｛',
  '}': '｝',
  '-': '－',
  '~': '～',
};

const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';

function isCjk(c: string | undefined): boolean {
  if (c === undefined) return false;
  const cp = c.codePointAt(0)!;
  return (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x3040 && cp <= 0x30ff);
}

// The half-width characters that widenPunctuation may change.
const HALF_WIDTH = /[,!?;:()[\]{}\-~.]/;

function widenPunctuation(text: string): string {
  if (!HALF_WIDTH.test(text)) return text;
  const chars = Array.from(text.replace(/\.{2,}/g, '…'));
  return chars
    .map((c, i) => {
      const prev = chars[i - 1];
      const next = chars[i + 1];
      if (c === '.') {
        if (isDigit(prev) && isDigit(next)) return c;
        // Only beside Chinese or Japanese: an English sentence keeps its full stop, at the end too.
        return isCjk(prev) || isCjk(next) ? '。' : c;
      }
      if (c === ':' && isDigit(prev) && isDigit(next)) return c;
      return HALF_TO_FULL[c] ?? c;
    })
    .join('');
}

function narrowLettersAndDigits(text: string): string {
  return text.replace(/[\uFF10-\uFF19\uFF21-\uFF3A\uFF41-\uFF5A]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0)).replace(/\u3000/g, ' ');
}

function tidyWhiteSpace(text: string): string {
  return text
    .replace(/[^\S\r\n]+/g, ' ')
    .replace(/ *((?:\r\n|\r|\n)+) */g, '$1')
    .replace(/^ +| +$/g, '');
}

const REPEATABLE = /([，。！？；：、…—－,.!?;:-])\1+/gu;

// Anything the steps after normalisation may change; most texts hold none.
const TOUCHED = /[,!?;:()[\]{}\-~.\s\uFF10-\uFF19\uFF21-\uFF3A\uFF41-\uFF5A]|([，。！？；：、…—－])\1/u;

// Code units that compatibility normalisation leaves as they are and that
// never join a neighbour: printable ASCII and line white space, 、 and 。,
// and the unified ideographs. A text of these alone needs no normalising.
function nfkcStable(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c < 0x80 ? c >= 0x20 || c === 0x09 || c === 0x0a || c === 0x0d : (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf) || c === 0x3001 || c === 0x3002) continue;
    return false;
  }
  return true;
}

export function applySegmentTextHygiene(text: string): string {
  let out = nfkcStable(text) ? text : text.normalize('NFKC');
  if (!TOUCHED.test(out)) return out;
  out = widenPunctuation(out);
  out = narrowLettersAndDigits(out);
  out = tidyWhiteSpace(out);
  return out.replace(REPEATABLE, '$1');
}

export function segmentTextHygieneChanged(before: string, after: string): boolean {
  return before !== after;
}
