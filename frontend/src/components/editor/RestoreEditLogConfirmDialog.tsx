// Confirms putting the open file back to an edit-log row's snapshot.
import { formatEditLogTime, summarizeHistoryHeadline, type EditLogEntryDto } from '../../services/editor/editLogHistory';
import { CompactConfirmDialog } from '../ui/CompactConfirmDialog';

export const RESTORE_EDIT_LOG_PANEL_ID = 'restore-edit-log-confirm-v3';

export function RestoreEditLogConfirmDialog(p: { row: EditLogEntryDto | null; restoring: boolean; onConfirm(): void; onCancel(): void }) {
  if (!p.row) return null;
  return (
    <CompactConfirmDialog
      id={RESTORE_EDIT_LOG_PANEL_ID}
      open
      title="恢复此版本"
      body={
        <>
          <p>将把当前文件的语段正文恢复到所选保存点。未保存的草稿修改将丢失。</p>
          <p className="edit-history__confirm-row">
            {formatEditLogTime(p.row.at_ms)} — {summarizeHistoryHeadline(p.row)}
          </p>
        </>
      }
      confirmLabel={p.restoring ? '恢复中…' : '确认恢复'}
      busy={p.restoring}
      defaultWidth={320}
      fallbackHeight={248}
      minWidth={280}
      minHeight={208}
      maxWidth={420}
      onConfirm={p.onConfirm}
      onCancel={p.onCancel}
    />
  );
}
