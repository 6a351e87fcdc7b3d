// A structure change the editor already shows goes back to the host: the
// editor's lines merged by uid, so fields the editor does not hold (kind,
// confidence, note, frozen …) come from the baseline for untouched segments
// and from the command's own result for the segments it built.
import type { SegmentDto } from '../../../ipc/types/project';
import { serializeTranscriptEditorState } from './buildTranscriptEditorState';
import { segmentDtoToMeta } from './segmentMetaField';
import { primarySegmentIdx } from './selectionField';
import { takeLastStructureBuiltSegments } from './structureCommands';
import { getTranscriptEditorView } from './transcriptEditorViewRegistry';
import { runWithTranscriptStructureBridgeGate } from './transcriptStructureBridgeGate';

export function mergeProjectedStructureWithBaseline(
  baseline: readonly SegmentDto[],
  projected: readonly SegmentDto[],
  built?: ReadonlyMap<string, SegmentDto> | null,
): SegmentDto[] {
  const byUid = new Map<string, SegmentDto>();
  baseline.forEach((s, i) => {
    const k = segmentDtoToMeta(s, i).uid;
    if (!byUid.has(k)) byUid.set(k, s);
  });
  return projected.map((p, idx) => {
    const key = p.uid ?? '';
    const src = (key !== '' ? (built?.get(key) ?? byUid.get(key)) : undefined) ?? null;
    if (!src) {
      const fresh: SegmentDto = { ...p, idx, confidence: p.confidence ?? null, low_confidence: p.low_confidence ?? false, detail: p.detail ?? null };
      if (key.startsWith('idx-')) delete fresh.uid;
      return fresh;
    }
    const out: SegmentDto = {
      ...src,
      idx,
      start_sec: p.start_sec,
      end_sec: p.end_sec,
      text: p.text,
      finalize_via: p.finalize_via ?? null,
    };
    if (p.text_stage) out.text_stage = p.text_stage;
    return out;
  });
}

export interface StructureMutationHooks {
  getBaseline(): readonly SegmentDto[];
  pushUndo(): void;
  publishStructure(list: SegmentDto[]): void;
  onPrimaryIdx?(idx: number): void;
}

export function applyProjectedStructureMutation(
  projected: readonly SegmentDto[],
  primaryIdx: number,
  hooks: StructureMutationHooks,
  built?: ReadonlyMap<string, SegmentDto> | null,
): SegmentDto[] {
  const merged = mergeProjectedStructureWithBaseline(hooks.getBaseline(), projected, built);
  hooks.pushUndo();
  hooks.publishStructure(merged);
  if (primaryIdx >= 0 && primaryIdx < merged.length) hooks.onPrimaryIdx?.(primaryIdx);
  return merged;
}

/** Serialises the live editor and publishes its structure; false without an editor. */
export function persistTranscriptStructureFromView(
  baseline: readonly SegmentDto[],
  hooks: Omit<StructureMutationHooks, 'getBaseline'>,
): SegmentDto[] | false {
  const view = getTranscriptEditorView();
  if (!view) return false;
  const built = takeLastStructureBuiltSegments();
  const projected = serializeTranscriptEditorState(view.state);
  const primary = primarySegmentIdx(view.state);
  return runWithTranscriptStructureBridgeGate(() =>
    applyProjectedStructureMutation(projected, primary, { ...hooks, getBaseline: () => baseline }, built),
  );
}
