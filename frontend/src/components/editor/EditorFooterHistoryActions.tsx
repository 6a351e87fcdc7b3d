// The footer's way back: undo, redo and the edit history list that opens
// above the footer, with the restore of a listed save.
import type { ReactNode } from 'react';
import { IconArrowBackUp, IconArrowForwardUp, IconHistory } from '@tabler/icons-react';
import {
  canRestoreEditLogRow,
  formatEditLogTime,
  formatHistorySubLines,
  parseEditLogDetail,
  summarizeHistoryHeadline,
} from '../../services/editor/editLogHistory';
import { getEditorCommand, type EditorCommands } from '../../services/shortcuts/editorCommands';
import { RestoreEditLogConfirmDialog } from './RestoreEditLogConfirmDialog';
import { DialogFocusReturn } from '../ui/dialogFocusReturn';
import { useEditorEditHistory } from './useEditorEditHistory';

export interface EditorFooterHistoryActionsProps {
  projectId: string | null;
  fileId: string | null;
  busy: boolean;
  /** Undo and redo run the command table's. */
  commands: EditorCommands;
  restoreEditorFromEditLog(editLogId: number): Promise<boolean>;
}

const UNDO = getEditorCommand('edit.undo');
const REDO = getEditorCommand('edit.redo');

function HistoryStepButton(p: { command: typeof UNDO; busy: boolean; commands: EditorCommands; icon: ReactNode }) {
  const { command } = p;
  return (
    <button
      type="button"
      className="icon-button icon-button--small"
      aria-label={command.label}
      title={command.title}
      disabled={!command.enabled({ busy: p.busy, segmentCount: 0 })}
      onClick={() => p.commands.run(command.id, {}, 'toolbar')}
    >
      {p.icon}
    </button>
  );
}

export function EditorFooterHistoryActions(p: EditorFooterHistoryActionsProps) {
  const h = useEditorEditHistory({ projectId: p.projectId, restoreEditorFromEditLog: p.restoreEditorFromEditLog });
  return (
    <div className="edit-history">
      <HistoryStepButton command={UNDO} busy={p.busy} commands={p.commands} icon={<IconArrowBackUp size={15} aria-hidden />} />
      <HistoryStepButton command={REDO} busy={p.busy} commands={p.commands} icon={<IconArrowForwardUp size={15} aria-hidden />} />
      <button
        type="button"
        className={`icon-button icon-button--small${h.open ? ' is-engaged' : ''}`}
        aria-label="编辑历史"
        title="编辑历史"
        aria-expanded={h.open}
        disabled={p.busy || !p.projectId}
        onClick={h.toggleHistory}
      >
        <IconHistory size={15} aria-hidden />
      </button>
      {h.open ? (
        <div className="edit-history__panel" role="dialog" aria-label="编辑历史">
          <DialogFocusReturn />
          <div className="edit-history__head">
            <span className="edit-history__title">编辑历史</span>
            <button type="button" className="link-button" disabled={h.loading} onClick={() => void h.reload()}>
              刷新
            </button>
            <button type="button" className="link-button" onClick={h.closeHistory}>
              关闭
            </button>
          </div>
          <div className="edit-history__body">
            {h.loading ? <p className="edit-history__note">正在加载...</p> : null}
            {h.error ? (
              <p className="edit-history__error" role="alert">
                {h.error}
              </p>
            ) : null}
            {!h.loading && !h.error && h.rows.length === 0 ? <p className="edit-history__note">暂无记录</p> : null}
            {h.rows.length > 0 ? (
              <ul className="edit-history__rows">
                {h.rows.map((row) => {
                  const parsed = parseEditLogDetail(row.detail);
                  const restorable = canRestoreEditLogRow(row, { busy: false, openFileId: p.fileId }, parsed);
                  const headline = summarizeHistoryHeadline(row, parsed);
                  return (
                    <li key={row.id} className="edit-history__row" data-edit-log-id={row.id}>
                      <span className="edit-history__time">{formatEditLogTime(row.at_ms)}</span>
                      <span className="edit-history__headline">{headline}</span>
                      {formatHistorySubLines(parsed, { headline }).map((line, i) => (
                        <span key={i} className="edit-history__sub">
                          {line}
                        </span>
                      ))}
                      {restorable ? (
                        <button
                          type="button"
                          className="btn btn--small edit-history__restore"
                          disabled={p.busy || h.restoring}
                          onClick={() => h.requestRestore(row)}
                        >
                          恢复此版本
                        </button>
                      ) : null}
                    </li>
                  );
                })}
              </ul>
            ) : null}
          </div>
        </div>
      ) : null}
      <RestoreEditLogConfirmDialog row={h.restoreTarget} restoring={h.restoring} onConfirm={() => void h.confirmRestore()} onCancel={h.cancelRestore} />
    </div>
  );
}
