// Where a selection in the segment list came from: clicks in quick
// succession (the play controls of neighbouring rows) count as advancing.
export type ListSegmentSelectSource = 'list' | 'listAdvance' | 'listKeyboard';

export const LIST_RAPID_SELECT_MS = 400;

/** "listAdvance" when the previous list selection was less than 400 ms ago, else "list". */
export function nextListSelectSource(lastListSelectAtMs: number | null, nowMs: number): 'list' | 'listAdvance' {
  return lastListSelectAtMs !== null && nowMs - lastListSelectAtMs < LIST_RAPID_SELECT_MS ? 'listAdvance' : 'list';
}

export function isListSegmentSelectSource(source: string | null | undefined): source is ListSegmentSelectSource {
  return source === 'list' || source === 'listAdvance' || source === 'listKeyboard';
}
