// Segment uids: a UUID v4 per segment, unique within a file.
import type { SegmentDto } from '../../ipc/types/project';

export function createSegmentUid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const bytes = new Uint8Array(16);
  if (c && typeof c.getRandomValues === 'function') c.getRandomValues(bytes);
  else for (let i = 0; i < 16; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const h = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** The trimmed uid, or null when blank. */
export function segmentUidOf(s: Pick<SegmentDto, 'uid'>): string | null {
  const u = (s.uid ?? '').trim();
  return u === '' ? null : u;
}

/** Every segment without a non-blank uid gets one; the list is copied only when something changed. */
export function ensureSegmentUids(list: SegmentDto[]): SegmentDto[] {
  let out: SegmentDto[] | null = null;
  list.forEach((s, i) => {
    if (segmentUidOf(s) !== null) return;
    out ??= [...list];
    out[i] = { ...s, uid: createSegmentUid() };
  });
  return out ?? list;
}

/** A uid seen earlier in the list is replaced on the later segment; blank uids stay blank. */
export function ensureUniqueSegmentUids(list: SegmentDto[]): SegmentDto[] {
  const seen = new Set<string>();
  let out: SegmentDto[] | null = null;
  list.forEach((s, i) => {
    const u = segmentUidOf(s);
    if (u === null) return;
    if (!seen.has(u)) {
      seen.add(u);
      return;
    }
    let fresh = createSegmentUid();
    while (seen.has(fresh)) fresh = createSegmentUid();
    seen.add(fresh);
    out ??= [...list];
    out[i] = { ...s, uid: fresh };
  });
  return out ?? list;
}
