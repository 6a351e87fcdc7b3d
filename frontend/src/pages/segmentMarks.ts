// A segment's note and its frozen flag. Both are persisted at once (not left
// to autosave); a failed save puts the previous value back on the segments
// it touched, so the screen never shows an unsaved note or freeze as saved.
import type { SegmentMarksState, SegmentMarks } from '../contracts/editing';
import { createStore } from 'zustand/vanilla';
import type { SegmentDto } from '../ipc/types/project';
import { dispatchTranscriptSyncMetaFromSegments } from '../components/editor/core/transcriptEditorViewHandle';
import { waitForSaveIdle } from '../services/editor/segmentPersist';
import { normalizeSegmentAnnotationInput } from '../services/editor/segmentContextMenuModel';
import { selectionStore } from '../stores/selectionStore';
import type { SegmentEditing } from './segmentEditing';
import type { WorkspaceContext } from './workspaceCore';

export const ANNOTATION_SAVE_FAILED_TEXT = '备注保存失败，请重试';
export const FREEZE_SAVE_FAILED_TEXT = '冻结状态保存失败，请重试';

export function createSegmentMarks(ctx: WorkspaceContext, editing: SegmentEditing): SegmentMarks {
  const store = createStore<SegmentMarksState>()(() => ({
    segmentAnnotationDialog: { kind: 'closed' },
    segmentAnnotationSaving: false,
    annotationError: '',
    freezeSaving: false,
  }));
  const { publish, undo, save } = editing;

  /** Publishes a list with the given segments patched; returns the list. */
  const patchSegments = (patch: ReadonlyMap<number, Partial<SegmentDto>>): SegmentDto[] => {
    const next = publish.publishStructure((prev) => prev.map((s, i) => (patch.has(i) ? { ...s, ...patch.get(i) } : s)));
    dispatchTranscriptSyncMetaFromSegments(next);
    return next;
  };

  /** Puts back a field on the segments that still carry the value we set (matched by uid, then index). */
  const restore = <K extends 'annotation' | 'frozen'>(targets: readonly { idx: number; uid: string | null | undefined; before: SegmentDto[K] }[], key: K) => {
    const live = publish.getCurrentSegmentsSnapshot();
    const patch = new Map<number, Partial<SegmentDto>>();
    for (const t of targets) {
      const at = t.uid ? live.findIndex((s) => s.uid === t.uid) : t.idx;
      if (at >= 0 && live[at]) patch.set(at, { [key]: t.before } as Partial<SegmentDto>);
    }
    if (patch.size > 0) patchSegments(patch);
  };

  const persist = async (): Promise<boolean> => {
    if (save.saveInFlightRef.current) await waitForSaveIdle(save.saveInFlightRef);
    return save.saveSegments({ quiet: true, countHits: false });
  };

  const closeDialog = () => store.setState({ segmentAnnotationDialog: { kind: 'closed' } });

  async function writeAnnotation(raw: string): Promise<boolean> {
    const st = store.getState();
    const dlg = st.segmentAnnotationDialog;
    if (dlg.kind !== 'edit' || ctx.get().busy || st.segmentAnnotationSaving) return false;
    const list = publish.getCurrentSegmentsSnapshot();
    const seg = list[dlg.segmentIdx];
    if (!seg) return false;
    const value = normalizeSegmentAnnotationInput(raw);
    const before = normalizeSegmentAnnotationInput(seg.annotation);
    if (value === before) {
      closeDialog();
      return true;
    }
    publish.commitTextDraftsForStructureMutation();
    undo.pushUndo();
    patchSegments(new Map([[dlg.segmentIdx, { annotation: value }]]));
    store.setState({ segmentAnnotationDialog: { kind: 'closed' }, segmentAnnotationSaving: true, annotationError: '' });
    try {
      if (await persist()) return true;
      restore([{ idx: dlg.segmentIdx, uid: seg.uid, before: seg.annotation ?? null }], 'annotation');
      store.setState({ annotationError: ANNOTATION_SAVE_FAILED_TEXT });
      ctx.setError(ANNOTATION_SAVE_FAILED_TEXT);
      return false;
    } finally {
      store.setState({ segmentAnnotationSaving: false });
    }
  }

  return {
    store,
    openSegmentAnnotationDialog(idx) {
      if (ctx.get().busy) return;
      const seg = publish.getCurrentSegmentsSnapshot()[idx];
      if (!seg) return;
      const note = normalizeSegmentAnnotationInput(seg.annotation);
      store.setState({ annotationError: '', segmentAnnotationDialog: { kind: 'edit', segmentIdx: idx, draft: note ?? '', hadAnnotation: note !== null } });
    },
    closeSegmentAnnotationDialog: closeDialog,
    setSegmentAnnotationDraft(draft) {
      const dlg = store.getState().segmentAnnotationDialog;
      if (dlg.kind === 'edit') store.setState({ segmentAnnotationDialog: { ...dlg, draft } });
    },
    saveSegmentAnnotation(draft) {
      const dlg = store.getState().segmentAnnotationDialog;
      return writeAnnotation(draft ?? (dlg.kind === 'edit' ? dlg.draft : ''));
    },
    clearSegmentAnnotation: () => writeAnnotation(''),
    async toggleSegmentFrozen(idx) {
      if (ctx.get().busy || store.getState().freezeSaving) return false;
      const list = publish.getCurrentSegmentsSnapshot();
      const sel = selectionStore.getState();
      const raw = idx !== undefined ? [idx] : sel.isMultiSegmentSelection ? sel.selectedIndicesArray : [sel.selectedIdx];
      const targets = [...new Set(raw)].filter((i) => Number.isInteger(i) && i >= 0 && i < list.length);
      if (targets.length === 0) return false;
      const frozen = targets.some((i) => list[i]!.frozen !== true);
      const before = targets.map((i) => ({ idx: i, uid: list[i]!.uid, before: list[i]!.frozen ?? false }));
      publish.commitTextDraftsForStructureMutation();
      undo.pushUndo();
      patchSegments(new Map(targets.map((i) => [i, { frozen }])));
      store.setState({ freezeSaving: true });
      try {
        if (await persist()) return true;
        restore(before, 'frozen');
        ctx.setError(FREEZE_SAVE_FAILED_TEXT);
        return false;
      } finally {
        store.setState({ freezeSaving: false });
      }
    },
  };
}
