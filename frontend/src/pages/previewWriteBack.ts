// Writing chosen preview changes back into the open file: one undo step, the
// segments found again by uid (their position may have moved), frozen ones
// left alone, the editor and the list updated together, then one quiet save.
import { dispatchTranscriptApplySegments } from '../components/editor/core/transcriptEditorViewHandle';
import type { SegmentDto } from '../ipc/types/project';
import { withAiRevisedStage } from '../services/editor/segmentStagePersist';
import type { SavePersistPipelineOptions } from '../contracts/editing';
import type { WorkspaceContext } from './workspaceCore';

export const WRITE_BACK_NOTHING_APPLIED = '所选语段已不存在或 uid 已变化，请关闭预览后重新生成候选。';

export interface PreviewChange {
  segmentIdx: number;
  uid: string;
  afterText: string;
}

export interface WriteBackDeps {
  ctx: WorkspaceContext;
  flushSegmentTextDrafts(): void;
  pushUndo(): void;
  publishTextBulk(list: SegmentDto[]): void;
  saveSegments(options: SavePersistPipelineOptions): Promise<boolean>;
}

export interface AppliedTexts {
  list: SegmentDto[];
  changedUids: Set<string>;
  applied: number;
  firstIdx: number;
}

/** The list with the chosen texts set; frozen and vanished segments are skipped. */
export function applyPreviewTexts(current: readonly SegmentDto[], changes: readonly PreviewChange[], markAiRevised: boolean): AppliedTexts {
  const list = current.slice();
  const byUid = new Map<string, number>();
  list.forEach((s, i) => {
    const uid = (s.uid ?? '').trim();
    if (uid !== '') byUid.set(uid, i);
  });
  const changedUids = new Set<string>();
  let applied = 0;
  let firstIdx = -1;
  for (const c of changes) {
    const uid = c.uid.trim();
    const i = uid !== '' ? byUid.get(uid) : c.segmentIdx;
    if (i === undefined || i < 0 || i >= list.length) continue;
    const seg = list[i]!;
    if (seg.frozen) continue;
    if (seg.text !== c.afterText && uid !== '') changedUids.add(uid);
    const next = { ...seg, text: c.afterText };
    list[i] = markAiRevised && seg.text !== c.afterText ? withAiRevisedStage(next) : next;
    applied += 1;
    if (firstIdx < 0) firstIdx = i;
  }
  return { list, changedUids, applied, firstIdx };
}

/**
 * Applies the changes; false (with the error text set) when none of them
 * could be applied. The save runs after the dialog may close; its failure
 * sets `saveFailedText`.
 */
export function writeBackPreviewChanges(
  deps: WriteBackDeps,
  changes: readonly PreviewChange[],
  o: { aiRevised: boolean; saveFailedText: string },
): boolean {
  deps.flushSegmentTextDrafts();
  const r = applyPreviewTexts(deps.ctx.get().segments, changes, o.aiRevised);
  if (r.applied === 0) {
    deps.ctx.setError(WRITE_BACK_NOTHING_APPLIED);
    return false;
  }
  deps.pushUndo();
  dispatchTranscriptApplySegments(r.list, Math.max(0, r.firstIdx));
  deps.publishTextBulk(r.list);
  const save = o.aiRevised ? deps.saveSegments({ quiet: true, aiRevisedUids: r.changedUids }) : deps.saveSegments({ quiet: true, countHits: true });
  void save.then(
    (ok) => {
      if (!ok) deps.ctx.setError(o.saveFailedText);
    },
    () => deps.ctx.setError(o.saveFailedText),
  );
  return true;
}

/** The preview's chosen rows after a row's box is clicked: kept sorted, so write-back follows the text order. */
export function toggleChosenRow(chosen: readonly number[], idx: number): number[] {
  return chosen.includes(idx) ? chosen.filter((i) => i !== idx) : [...chosen, idx].sort((a, b) => a - b);
}
