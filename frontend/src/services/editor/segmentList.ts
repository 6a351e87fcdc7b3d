// The shape every segment list has once loaded: explicit kinds, present and
// unique uids, known text stages, time order with idx equal to the position,
// and no overlap between neighbours.
import type { SegmentDto, SegmentTextStage } from '../../ipc/types/project';

export const SEGMENT_MIN_SPAN_SEC = 0.05;
const NEIGHBOUR_EPSILON = 0.000001;
const STAGES = new Set<string>(['auto_transcribe', 'ai_revised', 'manual_transcribe', 'first_proof', 'finalized']);

export function roundSec(sec: number): number {
  if (!Number.isFinite(sec)) return 0;
  return Math.floor(sec * 1000 + 0.5) / 1000;
}

export function createSegmentUid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const hex = Array.from({ length: 32 }, () => Math.floor(Math.random() * 16).toString(16));
  hex[12] = '4';
  hex[16] = ((parseInt(hex[16]!, 16) & 0x3) | 0x8).toString(16);
  const h = hex.join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** Each adjacent overlap repaired in one forward pass on copies. */
export function trimAdjacentSegmentOverlaps(list: readonly SegmentDto[]): SegmentDto[] {
  if (list.length < 2) return [...list];
  const out = list.map((s) => ({ ...s }));
  for (let i = 0; i + 1 < out.length; i += 1) {
    const a = out[i]!;
    const b = out[i + 1]!;
    if (a.end_sec - b.start_sec <= NEIGHBOUR_EPSILON) continue;
    a.end_sec = roundSec(b.start_sec);
    if (a.end_sec - a.start_sec < SEGMENT_MIN_SPAN_SEC) a.end_sec = roundSec(a.start_sec + SEGMENT_MIN_SPAN_SEC);
    if (a.end_sec > b.start_sec) {
      b.start_sec = roundSec(a.end_sec);
      if (b.end_sec - b.start_sec < SEGMENT_MIN_SPAN_SEC) b.end_sec = roundSec(b.start_sec + SEGMENT_MIN_SPAN_SEC);
    }
  }
  return out;
}

export function normalizeSegmentList(input: readonly SegmentDto[]): SegmentDto[] {
  const seen = new Set<string>();
  const rows = input.map((s, order) => {
    const kind = s.kind === 'speech' || s.kind === 'placeholder' ? s.kind : s.detail === 'funasr_whole_track_fallback' ? 'placeholder' : 'speech';
    let uid = (s.uid ?? '').trim();
    if (uid === '' || seen.has(uid)) uid = createSegmentUid();
    seen.add(uid);
    const stage: SegmentTextStage = s.text_stage && STAGES.has(s.text_stage) ? s.text_stage : 'auto_transcribe';
    const via = s.finalize_via === 'confirm_edit' || s.finalize_via === 'mark_only' ? s.finalize_via : null;
    return { seg: { ...s, kind, uid, text_stage: stage, finalize_via: via } as SegmentDto, order };
  });
  rows.sort((a, b) => a.seg.start_sec - b.seg.start_sec || a.seg.end_sec - b.seg.end_sec || a.order - b.order);
  return trimAdjacentSegmentOverlaps(rows.map((r, idx) => ({ ...r.seg, idx })));
}
