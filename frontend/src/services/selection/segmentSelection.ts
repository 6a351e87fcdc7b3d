// Pure helpers on segment index sets: anchors, ranges, toggling, lasso and
// where the selection goes when segments are removed.
import type { SegmentDto } from '../../ipc/types/project';
import { mergeTwoSegments } from '../editor/segmentListHelpers';
import { selectPackableSegmentIndices } from '../waveform/waveformSegmentPackable';

export interface SelectionEnvelope {
  lo: number;
  hi: number;
  count: number;
}

export function resolveSegmentSelectionAnchor(rangeAnchor: number, selected: number, fallback: number): number {
  if (rangeAnchor >= 0) return rangeAnchor;
  if (selected >= 0) return selected;
  return fallback;
}

export function rangeIndices(lo: number, hi: number): number[] {
  const out: number[] = [];
  for (let i = lo; i <= hi; i += 1) out.push(i);
  return out;
}

export function selectionEnvelope(set: ReadonlySet<number>): SelectionEnvelope | null {
  if (set.size === 0) return null;
  let lo = Infinity;
  let hi = -Infinity;
  for (const i of set) {
    if (i < lo) lo = i;
    if (i > hi) hi = i;
  }
  return { lo, hi, count: set.size };
}

export function isContiguousIndexSelection(set: ReadonlySet<number>): boolean {
  const env = selectionEnvelope(set);
  return env !== null && env.count === env.hi - env.lo + 1;
}

export interface ToggleResult {
  set: Set<number>;
  primary: number;
}

/** Toggles one index; null when that would empty the selection. */
export function toggleSegmentIndex(set: ReadonlySet<number>, primary: number, target: number): ToggleResult | null {
  const next = new Set(set);
  if (next.size === 0 && primary >= 0) next.add(primary);
  if (next.has(target)) {
    next.delete(target);
    if (next.size === 0) return null;
    let p = primary;
    if (p === target || !next.has(p)) p = Math.min(...next);
    return { set: next, primary: p };
  }
  next.add(target);
  return { set: next, primary: target };
}

export function clampSegmentIndex(idx: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(Math.max(0, Math.trunc(idx)), count - 1);
}

export function normalizeSegmentIndexRange(anchor: number, focus: number, count: number): { lo: number; hi: number } | null {
  if (count <= 0) return null;
  return { lo: clampSegmentIndex(Math.min(anchor, focus), count), hi: clampSegmentIndex(Math.max(anchor, focus), count) };
}

export interface SegmentLassoOutcome {
  indices: Set<number>;
  hitCount: number;
  mode: 'select' | 'create';
  primaryIdx: number;
}

type Span = Pick<SegmentDto, 'start_sec' | 'end_sec' | 'kind'>;

export function computeSegmentLassoOutcome(
  segments: readonly Span[],
  t0: number,
  t1: number,
  durationSec: number,
  base: ReadonlySet<number>,
  visible?: ReadonlySet<number> | null,
): SegmentLassoOutcome {
  const lo = Math.min(t0, t1);
  const hi = Math.max(t0, t1);
  const indices = new Set(base);
  const hits: number[] = [];
  for (const i of selectPackableSegmentIndices(segments, durationSec).packableIndices) {
    if (visible && !visible.has(i)) continue;
    const s = segments[i]!;
    if (s.end_sec > lo && s.start_sec < hi) {
      hits.push(i);
      indices.add(i);
    }
  }
  const firstNew = hits.find((i) => !base.has(i));
  return {
    indices,
    hitCount: hits.length,
    mode: hits.length > 0 ? 'select' : 'create',
    primaryIdx: firstNew ?? hits[0] ?? -1,
  };
}

export function selectionRangeFromTimeMarquee(segments: readonly Span[], t0: number, t1: number, durationSec: number): { lo: number; hi: number } | null {
  const lo = Math.min(t0, t1);
  const hi = Math.max(t0, t1);
  const hits = selectPackableSegmentIndices(segments, durationSec).packableIndices.filter((i) => {
    const s = segments[i]!;
    return s.end_sec > lo && s.start_sec < hi;
  });
  if (hits.length === 0) return null;
  return { lo: hits[0]!, hi: hits[hits.length - 1]! };
}

/** lo..hi folded left to right into one segment. */
export function mergeSegmentRangeFold(segments: readonly SegmentDto[], lo: number, hi: number): SegmentDto {
  const first = segments[lo];
  if (!first) throw new Error('mergeSegmentRangeFold: empty range');
  let acc = first;
  for (let i = lo + 1; i <= hi && i < segments.length; i += 1) acc = mergeTwoSegments(acc, segments[i]!);
  return acc;
}

/** Where the previous primary lands after removing some indices. */
export function resolveSelectedIdxAfterIndexRemoval(count: number, removed: ReadonlySet<number>, previous: number): number {
  const kept: number[] = [];
  for (let i = 0; i < count; i += 1) if (!removed.has(i)) kept.push(i);
  if (kept.length === 0) return 0;
  if (removed.has(previous)) {
    const pos = kept.findIndex((i) => i >= previous);
    return pos < 0 ? kept.length - 1 : pos;
  }
  const pos = kept.indexOf(previous);
  return pos < 0 ? kept.length - 1 : pos;
}
