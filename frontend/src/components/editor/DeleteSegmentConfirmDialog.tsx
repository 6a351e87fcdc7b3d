// Confirms deleting segments that hold text.
import { DELETE_SEGMENT_WITH_TEXT_CONFIRM } from '../../services/editor/segmentConfirmEligible';
import { pendingSegmentDeleteIndices, type PendingSegmentDelete } from '../../services/editor/pendingSegmentDelete';
import { editorShortcutMenuHint } from '../../services/shortcuts/editorShortcutHints';
import { CompactConfirmDialog } from '../ui/CompactConfirmDialog';

/** The undo hint comes from the shortcut table (Ctrl+Z, ⌘Z on macOS). */
export function deleteSegmentDialogTexts(p: PendingSegmentDelete | number, undoHint = editorShortcutMenuHint('edit.undo')): { title: string; body: string } {
  const n = typeof p === 'number' ? p : pendingSegmentDeleteIndices(p).length;
  if (n === 1) return { title: '删除语段', body: DELETE_SEGMENT_WITH_TEXT_CONFIRM };
  return { title: `删除 ${n} 条语段`, body: `将删除选中的 ${n} 条语段及其正文，此操作可撤销（${undoHint}）。` };
}

/** Open while a deletion of `count` segments waits for confirmation (0: closed). */
export function DeleteSegmentConfirmDialog(props: { count: number; onConfirm(): void; onCancel(): void }) {
  if (props.count <= 0) return null;
  const t = deleteSegmentDialogTexts(props.count);
  return (
    <CompactConfirmDialog
      id="segment-delete-confirm"
      open
      title={t.title}
      body={t.body}
      confirmLabel="确认删除"
      cancelLabel="取消"
      danger
      onConfirm={props.onConfirm}
      onCancel={props.onCancel}
    />
  );
}
