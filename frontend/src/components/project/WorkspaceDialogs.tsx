// The confirmation dialogs of the workspace: unsaved changes, a running
// transcription, duplicate imports, the transcript's target, and the file
// and project deletions, moves and copies.
import { useRef } from 'react';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { CompactConfirmDialog } from '../ui/CompactConfirmDialog';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import { DIALOG_LAYERS } from '../ui/panelGeometry';
import { useDialogTakesKeyboard } from '../ui/dialogFocusReturn';
import { duplicateImportText } from './projectNaming';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';

function Lines({ text }: { text: string }) {
  return (
    <>
      {text
        .split('\n')
        .filter((l) => l.trim() !== '')
        .map((l) => (
          <p key={l} className="dialog-line">
            {l}
          </p>
        ))}
    </>
  );
}

const UNSAVED_TEXTS = {
  'app-quit': {
    prompt: '关闭后未保存的正文修改将丢失。\n可先保存并退出，或放弃修改后退出。',
    stay: '留在应用中',
    discard: '放弃并退出',
    save: '保存并退出',
  },
  navigate: {
    prompt: '离开后未保存的正文修改将丢失。\n可先保存再离开，或放弃修改后继续。',
    stay: '留在编辑器',
    discard: '放弃并离开',
    save: '保存并离开',
  },
} as const;

export function UnsavedCloseDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const s = useControllerState(c, (c) => ({ open: c.closeGateOpen, intent: c.closeGateIntent, busy: c.busy }), shallowEqual);
  const saveRef = useRef<HTMLButtonElement | null>(null);
  const stayRef = useRef<HTMLButtonElement | null>(null);
  // Enter saves and goes on; while that cannot be, it stays.
  useDialogTakesKeyboard(s.open, saveRef, stayRef);
  if (!s.open) return null;
  const t = UNSAVED_TEXTS[s.intent];
  return (
    <CompactFloatingDialog
      id="unsaved-close"
      title="未保存的语段修改"
      open
      role="alertdialog"
      layer={DIALOG_LAYERS.gate}
      onClose={c.stayAfterCloseAttempt}
      canClose={() => !c.busy}
      onOverlayClose={c.stayAfterCloseAttempt}
      footer={
        <>
          <button ref={stayRef} type="button" className="btn" onClick={c.stayAfterCloseAttempt}>
            {t.stay}
          </button>
          <button type="button" className="btn btn--danger" onClick={() => void c.discardUnsavedAndClose()}>
            {t.discard}
          </button>
          <button ref={saveRef} type="button" className="btn btn--primary" disabled={s.busy} onClick={() => void c.saveAndClose()}>
            {t.save}
          </button>
        </>
      }
    >
      <div className="dialog-body">
        <Lines text={t.prompt} />
      </div>
    </CompactFloatingDialog>
  );
}

export interface TranscribeNavBlockDialogProps {
  controller: ProjectControllerApi;
  mode: 'single' | 'batch';
  stoppingLabel: string;
}

export function TranscribeNavBlockDialog({ controller: c, mode, stoppingLabel }: TranscribeNavBlockDialogProps) {
  const { open, stopping } = useControllerState(
    c,
    (c) => ({ open: c.transcribeNavBlockOpen || c.transcribeNavBlockStopping, stopping: c.transcribeNavBlockStopping }),
    shallowEqual,
  );
  // Enter keeps the transcription going: stopping it is never the default.
  const keepRef = useRef<HTMLButtonElement | null>(null);
  useDialogTakesKeyboard(open, keepRef);
  if (!open) return null;
  const single = mode === 'single';
  return (
    <CompactFloatingDialog
      id="transcribe-nav-block"
      title={single ? '转写进行中' : '批量转写进行中'}
      open
      role="alertdialog"
      layer={DIALOG_LAYERS.gate}
      onClose={c.cancelTranscribeNavBlock}
      canClose={() => !stopping}
      footer={
        <>
          <button ref={keepRef} type="button" className="btn" disabled={stopping} onClick={c.cancelTranscribeNavBlock}>
            {single ? '继续转写' : '继续批量转写'}
          </button>
          <button type="button" className="btn btn--danger" disabled={stopping} onClick={() => void c.confirmTranscribeNavBlock()}>
            {stopping ? stoppingLabel : '停止并离开'}
          </button>
        </>
      }
    >
      <div className="dialog-body">
        <p className="dialog-line">
          {single
            ? '当前文件正在转写。离开将中断任务，已完成的语段可能尚未全部写回。'
            : '批量转写尚未结束。停止将中断当前文件并跳过队列中剩余文件。'}
        </p>
      </div>
    </CompactFloatingDialog>
  );
}

export function DuplicateImportConfirmDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const { check, checking } = useControllerState(c, (c) => ({ check: c.duplicateImportCheck, checking: c.duplicateImportChecking }), shallowEqual);
  if (!check && !checking) return null;
  if (!check) {
    return (
      <CompactFloatingDialog
        id="duplicate-import"
        title="正在检测重复导入"
        open
        role="alertdialog"
        layer={DIALOG_LAYERS.modal}
        onClose={() => undefined}
        canClose={() => false}
      >
        <div className="dialog-body panel-progress" role="status">
          <span className="spinner" aria-hidden="true" />
          <span>正在比对文件路径与内容，请稍候…</span>
        </div>
      </CompactFloatingDialog>
    );
  }
  const canOpen = check.bySourcePath.length > 0 || check.byContentHash.length > 0;
  return (
    <CompactFloatingDialog
      id="duplicate-import"
      title="检测到重复导入"
      open
      role="alertdialog"
      layer={DIALOG_LAYERS.modal}
      onClose={c.cancelDuplicateImport}
      footer={
        <>
          <button type="button" className="btn" onClick={c.cancelDuplicateImport}>
            取消
          </button>
          {canOpen ? (
            <button type="button" className="btn" onClick={c.openExistingDuplicateImport}>
              打开已有
            </button>
          ) : null}
          <button type="button" className="btn btn--primary" onClick={c.confirmDuplicateImportCopy}>
            仍要导入
          </button>
        </>
      }
    >
      <div className="dialog-body">
        <p className="dialog-line">{duplicateImportText(check.bySourcePath, check.byContentHash)}</p>
      </div>
    </CompactFloatingDialog>
  );
}

export function AttachImportTargetDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const s = useControllerState(
    c,
    (c) => ({ open: c.attachImportTargetOpen, stem: c.attachImportTargetStem, candidates: c.attachImportTargetCandidates }),
    shallowEqual,
  );
  if (!s.open) return null;
  const stem = s.stem;
  return (
    <CompactFloatingDialog
      id="attach-import-target"
      title="选择要附加字幕的文件"
      open
      layer={DIALOG_LAYERS.modal}
      onClose={c.cancelAttachImportTarget}
      footer={
        <button type="button" className="btn" onClick={c.cancelAttachImportTarget}>
          取消
        </button>
      }
    >
      <div className="dialog-body">
        <p className="dialog-line">
          {stem
            ? `文件名「${stem}」匹配到多个音频文件，请选择要替换字幕的目标。`
            : '匹配到多个音频文件，请选择要替换字幕的目标。'}
        </p>
        <div className="dialog-choices">
          {s.candidates.map((f) => (
            <button key={f.id} type="button" className="btn dialog-choice" data-file-id={f.id} onClick={() => c.confirmAttachImportTarget(f.id)}>
              {f.name}
            </button>
          ))}
        </div>
      </div>
    </CompactFloatingDialog>
  );
}

export function ProjectFileOperationDialogs({ controller: c }: { controller: ProjectControllerApi }) {
  const { del, move, copy, busy } = useControllerState(
    c,
    (c) => ({ del: c.pendingProjectFileDelete, move: c.pendingProjectFileMove, copy: c.pendingProjectFileCopy, busy: c.busy }),
    shallowEqual,
  );
  return (
    <>
      <CompactConfirmDialog
        id="project-file-delete"
        open={del !== null}
        title="删除项目文件"
        body={del ? `确定删除「${del.fileName}」？本地音频副本与语段将一并移除，此操作不可撤销。` : ''}
        confirmLabel="确认删除"
        danger
        busy={busy}
        onCancel={c.cancelDeleteProjectFile}
        onConfirm={() => void c.confirmDeleteProjectFile()}
      />
      <CompactConfirmDialog
        id="project-file-move"
        open={move !== null}
        title="移动到其他项目"
        body={move ? `将「${move.fileName}」移动到「${move.destProjectName}」？语段与音频会一并带走。` : ''}
        confirmLabel="确认移动"
        busy={busy}
        onCancel={c.cancelMoveProjectFile}
        onConfirm={() => void c.confirmMoveProjectFile()}
      />
      <CompactConfirmDialog
        id="project-file-copy"
        open={copy !== null}
        title="复制到其他项目"
        body={copy ? `将「${copy.fileName}」复制到「${copy.destProjectName}」？将生成独立副本（语段与托管音频一并复制）。` : ''}
        confirmLabel="确认复制"
        busy={busy}
        onCancel={c.cancelCopyProjectFile}
        onConfirm={() => void c.confirmCopyProjectFile()}
      />
    </>
  );
}

export function DeleteProjectDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const { pending, busy } = useControllerState(c, (c) => ({ pending: c.pendingProjectDelete, busy: c.busy }), shallowEqual);
  return (
    <CompactConfirmDialog
      id="project-delete"
      open={pending !== null}
      title="删除项目"
      body={pending ? `确定删除「${pending.projectName}」？项目内全部文件、语段与本地音频副本将一并移除，此操作不可撤销。` : ''}
      confirmLabel="确认删除"
      danger
      busy={busy}
      onCancel={c.cancelDeleteProject}
      onConfirm={() => void c.confirmDeleteProject()}
    />
  );
}
