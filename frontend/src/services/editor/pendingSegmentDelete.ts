// A deletion of segments waiting for the user's confirmation, and the indices it covers.
export type PendingSegmentDelete =
  | { kind: 'single'; index: number }
  | { kind: 'range'; lo: number; hi: number }
  | { kind: 'indices'; indices: number[] };

export function pendingSegmentDeleteIndices(p: PendingSegmentDelete): number[] {
  if (p.kind === 'single') return [p.index];
  if (p.kind === 'range') return Array.from({ length: p.hi - p.lo + 1 }, (_, k) => p.lo + k);
  return p.indices;
}
