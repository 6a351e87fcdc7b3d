// The content bundle dialogs: the export scope, and the file-name conflicts
// of an import.
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useStore } from 'zustand';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { BundleFileNameConflict } from '../../ipc/types/project';
import {
  allBundleConflictsResolved,
  defaultDraft,
  switchDraftAction,
  type BundleConflictAction,
  type BundleConflictDraft,
} from '../../services/export/contentBundleImport';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';

// Larger than any screen: the panel is clamped to the available height.
const FILL_HEIGHT = 4000;

export function ContentBundleDialogs({ controller: c }: { controller: ProjectControllerApi }) {
  return (
    <>
      <ExportBundleScopeDialog controller={c} />
      <BundleImportNameConflictDialog controller={c} />
    </>
  );
}

function ExportBundleScopeDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const b = c.contentBundles;
  const s = useStore(b.store);
  const { busy, canProject } = useControllerState(c, (c) => ({ busy: c.busy, canProject: c.current !== null && c.currentFileId !== null }), shallowEqual);
  const blocked = busy || (s.exportBundleScope === 'project' && !canProject);
  return (
    <CompactFloatingDialog
      id="export-bundle-scope"
      title="导出内容包"
      open={s.exportBundleScopeOpen}
      defaultWidth={420}
      fitKind="autoFit"
      onClose={b.closeExportBundleScope}
      canClose={() => !busy}
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={b.closeExportBundleScope}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={blocked} onClick={() => void b.confirmExportBundleScope()}>
            {busy ? '导出中…' : '选择保存位置…'}
          </button>
        </>
      }
    >
      <div className="dialog-form dialog-choices" role="radiogroup" aria-label="导出范围">
        <label className="bundle-scope__option">
          <input
            type="radio"
            name="bundle-scope"
            checked={s.exportBundleScope === 'project'}
            disabled={busy || !canProject}
            onChange={() => b.setExportBundleScope('project')}
          />
          <span>
            <strong>当前项目</strong>
            <span className="dialog-note bundle-scope__hint">
              {canProject ? '打包整个当前项目：全部音轨、语段、peaks 与词表。' : '请先打开项目里的一个文件，以便带上正在编辑的语段。'}
            </span>
          </span>
        </label>
        <label className="bundle-scope__option">
          <input type="radio" name="bundle-scope" checked={s.exportBundleScope === 'library'} disabled={busy} onChange={() => b.setExportBundleScope('library')} />
          <span>
            <strong>整库（全部项目）</strong>
            <span className="dialog-note bundle-scope__hint">打包库内全部项目，并带一份全局词表。</span>
          </span>
        </label>
      </div>
    </CompactFloatingDialog>
  );
}

function BundleImportNameConflictDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const b = c.contentBundles;
  const s = useStore(b.store);
  const busy = useControllerState(c, (c) => c.busy);
  const pending = s.bundleImportConflictPending;
  if (!pending) return null;
  const drafts = s.bundleImportConflictDrafts;
  const anyExisting = pending.conflicts.some((x) => x.existingFileId !== null);
  const ready = allBundleConflictsResolved(pending, drafts);
  return (
    <CompactFloatingDialog
      id="bundle-import-name-conflict"
      title="内容包文件名冲突"
      open
      defaultWidth={520}
      fitKind="fill"
      fallbackHeight={FILL_HEIGHT}
      maxHeight={FILL_HEIGHT}
      onClose={b.cancelBundleImportConflict}
      canClose={() => !busy}
      footer={
        <>
          <button type="button" className="btn" disabled={busy} onClick={b.cancelBundleImportConflict}>
            取消导入
          </button>
          <button type="button" className="btn btn--primary" disabled={busy || !ready} onClick={() => void b.confirmBundleImportConflict()}>
            确认导入
          </button>
        </>
      }
    >
      <div className="dialog-form">
        <p className="dialog-line">{`${pending.conflicts.length} 个文件名与库内或包内冲突。请为每项选择覆盖现有或重命名导入项。`}</p>
        <div className="dialog-row">
          <button type="button" className="btn btn--small" disabled={busy || !anyExisting} onClick={b.applyAllBundleImportOverwrite}>
            全部覆盖
          </button>
          <button type="button" className="btn btn--small" disabled={busy} onClick={b.applyAllBundleImportRename}>
            全部按建议重命名
          </button>
        </div>
        <ul className="bundle-conflicts">
          {pending.conflicts.map((conflict) => (
            <BundleConflictCard
              key={conflict.id}
              conflict={conflict}
              draft={drafts[conflict.id]}
              busy={busy}
              onDraft={(d) => b.setBundleImportConflictDraft(conflict.id, d)}
            />
          ))}
        </ul>
      </div>
    </CompactFloatingDialog>
  );
}

function BundleConflictCard(props: {
  conflict: BundleFileNameConflict;
  draft: BundleConflictDraft | undefined;
  busy: boolean;
  onDraft: (d: BundleConflictDraft) => void;
}) {
  const { conflict: x, busy } = props;
  const draft = props.draft ?? defaultDraft(x);
  const existing = x.existingFileId !== null;
  const selectId = `bundle-conflict-action-${x.id}`;
  const nameId = `bundle-conflict-name-${x.id}`;
  return (
    <li className="bundle-conflict">
      <div className="bundle-conflict__title">
        {`「${x.incomingName}」`}
        {x.sourceProjectLabel ? <span className="bundle-conflict__source">{` · 来自 ${x.sourceProjectLabel}`}</span> : null}
      </div>
      <div className="dialog-note">
        {existing && x.existingProjectName ? `占用：${x.existingProjectName} · ${x.incomingName}` : '包内多项同名，须重命名以区分'}
      </div>
      <label className="field-label" htmlFor={selectId}>
        处理方式
      </label>
      <select
        id={selectId}
        className="field"
        value={draft.action}
        disabled={busy}
        onChange={(e) => props.onDraft(switchDraftAction(x, props.draft, e.target.value as BundleConflictAction))}
      >
        {existing ? <option value="overwrite">覆盖现有</option> : null}
        <option value="rename">重命名导入项</option>
      </select>
      {draft.action === 'rename' ? (
        <>
          <label className="field-label" htmlFor={nameId}>
            新名称
          </label>
          <input
            id={nameId}
            className="field"
            value={draft.renameTo}
            disabled={busy}
            onChange={(e) => props.onDraft({ action: 'rename', renameTo: e.target.value })}
          />
        </>
      ) : null}
    </li>
  );
}
