// The notice shown when another page (a second browser tab) saved the open
// file while this page held changes of its own, or this page's save went
// over it unaware. It stays until the user chooses; both versions are in
// the edit history either way.
import type { SaveConflict } from '../../contracts/editing';
import { segmentNumbersText } from '../../services/editor/segmentMerge3';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';

export const SAVE_CONFLICT_PANEL_ID = 'save-conflict-notice';
export const SAVE_CONFLICT_TITLE = '此文件已在另一页面保存';
export const SAVE_CONFLICT_KEEP_MINE = '保留此页面的版本';
export const SAVE_CONFLICT_TAKE_THEIRS = '采用另一页面的版本';
export const SAVE_CONFLICT_HISTORY_NOTE = '两个版本都会保留在编辑历史中，可随时恢复。';

const LEADS: Readonly<Record<SaveConflict['onTop'], string>> = {
  theirs: '另一个页面刚刚保存了此文件，而此页面还有未保存的修改。为免覆盖对方的版本，自动保存已暂停。',
  mine: '此页面刚才的保存覆盖了另一个页面先保存的版本。',
  unknown: '另一个页面与此页面几乎同时保存了此文件。',
};

export function saveConflictLead(c: SaveConflict): string {
  return LEADS[c.onTop];
}

/** With a merge: which segments the choice is about; the rest is merged already. */
export function saveConflictScope(c: SaveConflict): string | null {
  if (!c.merge) return null;
  return `两个页面都改动了${segmentNumbersText(c.merge.conflictNumbers)}；其余修改已合并，所选版本只用于这些语段。`;
}

export function SaveConflictDialog(p: { conflict: SaveConflict | null; onKeepMine(): void; onTakeTheirs(): void }) {
  const c = p.conflict;
  if (!c) return null;
  const busy = c.resolving;
  return (
    <CompactFloatingDialog
      id={SAVE_CONFLICT_PANEL_ID}
      open
      title={SAVE_CONFLICT_TITLE}
      role="alertdialog"
      // Only a choice closes it: autosave waits for one.
      onClose={() => {}}
      canClose={() => false}
      defaultWidth={380}
      fallbackHeight={250}
      minWidth={300}
      minHeight={200}
      maxWidth={460}
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={p.onTakeTheirs}>
            {SAVE_CONFLICT_TAKE_THEIRS}
          </button>
          <button type="button" className="btn btn--primary" disabled={busy} onClick={p.onKeepMine}>
            {busy ? '处理中…' : SAVE_CONFLICT_KEEP_MINE}
          </button>
        </>
      }
    >
      <div className="dialog-body">
        <p>{saveConflictLead(c)}</p>
        {saveConflictScope(c) ? <p className="save-conflict__scope">{saveConflictScope(c)}</p> : null}
        <p className="edit-history__confirm-row">{SAVE_CONFLICT_HISTORY_NOTE}</p>
        {c.error ? (
          <p className="page-file-dialog__error" role="alert">
            {c.error}
          </p>
        ) : null}
      </div>
    </CompactFloatingDialog>
  );
}
