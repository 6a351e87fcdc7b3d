// The transcript as an editor state (one line per segment, metadata beside
// it) and back to segments for save, import and export boundaries.
import { EditorState, Text, type Extension } from '@codemirror/state';
import type { SegmentDto } from '../../../ipc/types/project';
import { decodeDocLineToSegmentText, encodeSegmentTextForDocLine } from './segmentNewlineCodec';
import { segmentDtoToMeta, segmentMetaField, setSegmentMetaEffect, transcriptStructureEditAnnotation } from './segmentMetaField';
import { setTranscriptMultiSelectionEffect, transcriptMultiSelectionField } from './selectionField';

export interface BuildTranscriptEditorStateOptions {
  extensions?: Extension;
  encodeEmbeddedNewlines?: boolean;
  initialPrimaryIdx?: number;
}

export function transcriptDocText(segments: readonly SegmentDto[], encode = true): string {
  return segments.map((s) => (encode ? encodeSegmentTextForDocLine(s.text ?? '') : (s.text ?? ''))).join('\n');
}

export function buildTranscriptEditorState(segments: readonly SegmentDto[], options: BuildTranscriptEditorStateOptions = {}): EditorState {
  const { extensions = [], encodeEmbeddedNewlines = true, initialPrimaryIdx = 0 } = options;
  // Encoded lines hold no line breaks, so they make the document as they are,
  // without joining 5,000 texts into one string for the state to split again.
  const doc =
    encodeEmbeddedNewlines && segments.length > 0
      ? Text.of(segments.map((s) => encodeSegmentTextForDocLine(s.text ?? '')))
      : transcriptDocText(segments, encodeEmbeddedNewlines);
  const base = EditorState.create({
    doc,
    extensions: [segmentMetaField, transcriptMultiSelectionField, extensions],
  });
  const meta = segments.map(segmentDtoToMeta);
  if (segments.length === 0) {
    return base.update({ effects: setSegmentMetaEffect.of(meta), annotations: transcriptStructureEditAnnotation.of(true) }).state;
  }
  const seed = Math.min(Math.max(0, Number.isFinite(initialPrimaryIdx) ? Math.trunc(initialPrimaryIdx) : 0), base.doc.lines - 1);
  return base.update({
    selection: { anchor: base.doc.line(seed + 1).from },
    effects: [
      setSegmentMetaEffect.of(meta),
      setTranscriptMultiSelectionEffect.of({ selectedSet: new Set([seed]), rangeAnchor: seed, primaryIdx: seed }),
    ],
    annotations: transcriptStructureEditAnnotation.of(true),
  }).state;
}

/** One segment per line with the fields the editor holds. */
export function serializeTranscriptEditorState(state: EditorState): SegmentDto[] {
  const meta = state.field(segmentMetaField, false) ?? [];
  if (meta.length === 0 && state.doc.length === 0) return [];
  const out: SegmentDto[] = [];
  for (let n = 1; n <= state.doc.lines; n += 1) {
    const m = meta[n - 1];
    const seg: SegmentDto = {
      idx: n - 1,
      start_sec: m?.startSec ?? 0,
      end_sec: m?.endSec ?? 0,
      text: decodeDocLineToSegmentText(state.doc.line(n).text),
      text_stage: m?.stage ?? null,
      finalize_via: m?.finalizeVia ?? null,
    } as SegmentDto;
    if (m && !m.uid.startsWith('pad-')) seg.uid = m.uid;
    out.push(seg);
  }
  return out;
}

/** The decoded text of one line (0-based), or null outside the document. */
export function readLineText(state: EditorState, idx: number): string | null {
  if (idx < 0 || idx >= state.doc.lines) return null;
  return decodeDocLineToSegmentText(state.doc.line(idx + 1).text);
}
