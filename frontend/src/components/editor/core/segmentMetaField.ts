// Per-line segment metadata held beside the document, one entry per line:
// uid, bounds, stage, finalize mark, frozen flag and whether a note exists.
import { Annotation, StateEffect, StateField, type Transaction } from '@codemirror/state';
import type { SegmentDto, SegmentTextStage } from '../../../ipc/types/project';

export interface SegmentMeta {
  uid: string;
  startSec: number;
  endSec: number;
  stage: SegmentTextStage | null;
  finalizeVia: 'confirm_edit' | 'mark_only' | null;
  speakerId: string | null;
  frozen: boolean;
  hasAnnotation: boolean;
}

/** Marks a structure rewrite: it may change the line count and touch frozen lines. */
export const transcriptStructureEditAnnotation = Annotation.define<boolean>();

export const setSegmentMetaEffect = StateEffect.define<readonly SegmentMeta[]>();

export function isStructureTransaction(tr: Transaction): boolean {
  return tr.annotation(transcriptStructureEditAnnotation) === true;
}

export function segmentDtoToMeta(s: SegmentDto, i: number): SegmentMeta {
  const uid = (s.uid ?? '').trim();
  return {
    uid: uid === '' ? `idx-${i}` : uid,
    startSec: s.start_sec,
    endSec: s.end_sec,
    stage: s.text_stage ?? null,
    finalizeVia: s.finalize_via ?? null,
    speakerId: null,
    frozen: s.frozen === true,
    hasAnnotation: (s.annotation ?? '').trim() !== '',
  };
}

function padMeta(i: number): SegmentMeta {
  return { uid: `pad-${i}`, startSec: 0, endSec: 0, stage: null, finalizeVia: null, speakerId: null, frozen: false, hasAnnotation: false };
}

/** New-document line indices a transaction's changes touch. */
export function changedLineIndices(tr: Transaction): number[] {
  const out = new Set<number>();
  const doc = tr.newDoc;
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    const first = doc.lineAt(fromB).number;
    const last = doc.lineAt(Math.max(fromB, toB - 1)).number;
    for (let n = first; n <= last; n += 1) out.add(n - 1);
  });
  return [...out].sort((a, b) => a - b);
}

export const segmentMetaField = StateField.define<readonly SegmentMeta[]>({
  create: () => [],
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setSegmentMetaEffect)) return e.value;
    if (!tr.docChanged) return value;
    const before = tr.startState.doc.lines;
    const after = tr.newDoc.lines;
    if (after < before) return value.slice(0, after);
    if (after > before) {
      const out = value.slice();
      for (let i = out.length; i < after; i += 1) out.push(padMeta(i));
      return out;
    }
    if (isStructureTransaction(tr)) return value;
    let out: SegmentMeta[] | null = null;
    for (const i of changedLineIndices(tr)) {
      const m = value[i];
      if (!m || (m.stage === 'manual_transcribe' && m.finalizeVia === null)) continue;
      out ??= value.slice();
      out[i] = { ...m, stage: 'manual_transcribe', finalizeVia: null };
    }
    return out ?? value;
  },
});
