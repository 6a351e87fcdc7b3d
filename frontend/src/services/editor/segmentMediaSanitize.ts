// The back end's note that whole-track placeholder segments were dropped.
const PREFIX = 'segments_dominant_span_filtered:';

/** The count of the first "segments_dominant_span_filtered:N" warning with N > 0, else 0. */
export function parseDominantSpanFilteredCount(warnings: readonly string[] | null | undefined): number {
  for (const w of warnings ?? []) {
    if (typeof w !== 'string' || !w.startsWith(PREFIX)) continue;
    const rest = w.slice(PREFIX.length).trim();
    if (!/^\d+$/.test(rest)) continue;
    const n = Number(rest);
    if (n > 0) return n;
  }
  return 0;
}
