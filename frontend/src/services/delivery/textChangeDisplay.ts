// How a before → after change is shown in a preview row: both full texts
// when the row is focused, otherwise snippets that start a little before the
// change, with the highlight ranges moved along.
import { splitGraphemes } from '../text/grapheme';

export interface GraphemeRange {
  startG: number;
  endG: number;
}

export interface TextChangeSide {
  graphemes: string[];
  highlights: GraphemeRange[];
  cut: boolean;
}

export const SNIPPET_LEAD_GRAPHEMES = 24;

function side(text: string, highlights: readonly GraphemeRange[], focused: boolean): TextChangeSide {
  const g = splitGraphemes(text);
  if (focused || highlights.length === 0) return { graphemes: g, highlights: [...highlights], cut: false };
  const from = Math.max(0, highlights[0]!.startG - SNIPPET_LEAD_GRAPHEMES);
  return {
    graphemes: g.slice(from),
    highlights: highlights.map((h) => ({ startG: h.startG - from, endG: h.endG - from })),
    cut: from > 0,
  };
}

export function resolveTextChangeRowDisplay(
  before: { text: string; highlights: readonly GraphemeRange[] },
  after: { text: string; highlights: readonly GraphemeRange[] },
  o: { focused: boolean },
): { before: TextChangeSide; after: TextChangeSide } {
  return { before: side(before.text, before.highlights, o.focused), after: side(after.text, after.highlights, o.focused) };
}
