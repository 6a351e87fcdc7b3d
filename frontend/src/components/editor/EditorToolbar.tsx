// The editor's top bar: the way back, the transcription and language-model
// status, the activity bell, the import and export menus, "保存" and "设置".
import { IconArrowLeft, IconChevronDown, IconSettings } from '@tabler/icons-react';
import { memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { exportDiagnosticBundle } from '../../ipc/diagnosticApi';
import { isTranscribeBusy } from '../../services/closeGateDecision';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { editorShortcutMenuHint } from '../../services/shortcuts/editorShortcutHints';
import { getEditorCommand, type EditorCommands } from '../../services/shortcuts/editorCommands';
import { humanizeInvokeError } from '../../services/ui/humanizeInvokeError';
import { toast } from '../../services/ui/toast';
import { requestEditorExport, type EditorExportKey } from '../../stores/editorDialogsStore';
import { EditorTranscribeToolbarItems } from '../../features/transcription/views';
import { savedFileLabel } from '../../services/ui/savedFileLabel';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useCommitCount } from '../../hooks/useCommitCount';

export const IMPORT_DURING_TRANSCRIBE_TEXT = '转写进行中，请稍后再导入字幕';

export function EditorWorkspaceNav(p: {
  projectName: string;
  currentLabel: string;
  hasUnsavedEdits: boolean;
  onBack(): void;
  onProjectHome(): void;
  fileOpen: boolean;
  backLabel?: string;
  disabled: boolean;
}) {
  const back = p.backLabel ?? (p.fileOpen ? '返回项目文件列表' : '返回项目列表');
  return (
    <nav className="editor-nav" aria-label="文件导航">
      <button type="button" className="icon-button" aria-label={back} title={back} disabled={p.disabled} onClick={p.onBack}>
        <IconArrowLeft size={18} aria-hidden />
      </button>
      <span className="editor-nav__crumbs">
        <button type="button" className="link-button editor-nav__project" title={`返回项目：${p.projectName}`} disabled={p.disabled} onClick={p.onProjectHome}>
          {p.projectName}
        </button>
        <span className="editor-nav__sep">/</span>
      </span>
      {p.hasUnsavedEdits ? <span className="editor-nav__dirty" title="有未保存修改" aria-label="有未保存修改" /> : null}
      <h1 className="editor-surface__title">{p.currentLabel}</h1>
    </nav>
  );
}

type MenuId = 'import' | 'export';

function ToolbarMenu(p: {
  id: MenuId;
  label: string;
  open: boolean;
  blocked: boolean;
  title?: string;
  onToggle(): void;
  children: ReactNode;
}) {
  return (
    <div className="editor-toolbar__menu" data-menu={p.id}>
      <button
        type="button"
        className={`btn btn--small${p.open ? ' btn--engaged' : ''}`}
        aria-haspopup="menu"
        aria-expanded={p.open}
        disabled={p.blocked}
        title={p.title}
        onClick={p.onToggle}
      >
        {p.label}
        <IconChevronDown size={14} aria-hidden />
      </button>
      {p.open ? (
        <div className="editor-toolbar__menu-panel" role="menu" aria-label={p.label}>
          {p.children}
        </div>
      ) : null}
    </div>
  );
}

function MenuItem(p: { label: string; title?: string; dimmed?: boolean; onChoose(): void }) {
  return (
    <button type="button" role="menuitem" className={`workbench-overflow__item${p.dimmed ? ' btn--dimmed' : ''}`} aria-disabled={p.dimmed || undefined} title={p.title} onClick={p.onChoose}>
      {p.label}
    </button>
  );
}

const EXPORT_ENTRIES: readonly { key: EditorExportKey; label: string }[] = [
  { key: 'txt', label: '导出 TXT' },
  { key: 'srt', label: '导出 SRT' },
  { key: 'delivery_mode', label: '定稿模式…' },
  { key: 'docx_delivery', label: '交付导出 Word…' },
];

export async function runDiagnosticBundleExport(setError: (text: string) => void): Promise<void> {
  try {
    const path = await exportDiagnosticBundle();
    if (path) toast.success(`已导出诊断包（语段正文等已脱敏）：${savedFileLabel(path)}`);
    else toast.info('已取消导出诊断包');
  } catch (err) {
    const text = humanizeInvokeError(err);
    toast.error(text);
    setError(text);
  }
}

const SAVE = getEditorCommand('workflow.save');
const SETTINGS = getEditorCommand('workflow.openSettings');

export const EditorToolbar = memo(function EditorToolbar({
  controller: c,
  commands,
  llmStatusChip,
}: {
  controller: ProjectControllerApi;
  commands: EditorCommands;
  llmStatusChip?: ReactNode;
}) {
  useCommitCount('editorToolbar');
  const s = useControllerState(
    c,
    (c) => ({
      projectName: c.current?.name?.trim() || '未命名项目',
      fileName: c.current?.files.find((f) => f.id === c.currentFileId)?.name?.trim() || '未命名文件',
      fileOpen: c.currentFileId !== null,
      busy: c.busy,
      busyReason: c.busyReason,
      dirty: c.hasUnsavedFileEdits,
    }),
    shallowEqual,
  );
  const { projectName, fileName, busy } = s;
  const [menu, setMenu] = useState<MenuId | null>(null);
  const menus = useRef<HTMLDivElement | null>(null);
  const importing = s.busyReason === 'import';
  const transcribing = isTranscribeBusy(busy, s.busyReason);
  const exportBlocked = busy;
  const importBlocked = busy || importing;

  // A pointer press outside both menus, or Escape, closes them; a blocked menu closes.
  useEffect(() => {
    if (!menu) return undefined;
    const onDown = (e: PointerEvent) => {
      if (e.target instanceof Node && menus.current?.contains(e.target)) return;
      setMenu(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      setMenu(null);
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [menu]);
  useEffect(() => {
    if ((menu === 'export' && exportBlocked) || (menu === 'import' && importBlocked)) setMenu(null);
  }, [menu, exportBlocked, importBlocked]);

  const choose = (run: () => unknown) => {
    setMenu(null);
    void run();
  };
  const importKind = (kind: 'audio' | 'text') => () =>
    c.pickAndImportFileToProject(kind).catch((err: unknown) => c.setError(humanizeInvokeError(err)));
  const settingsHint = editorShortcutMenuHint('workflow.openSettings');

  return (
    <header className="editor-surface__topbar editor-toolbar">
      <EditorWorkspaceNav
        projectName={projectName}
        currentLabel={fileName}
        hasUnsavedEdits={s.dirty}
        onBack={() => commands.run('workflow.closeFile', {}, 'toolbar')}
        onProjectHome={() => commands.run('workflow.closeFile', {}, 'toolbar')}
        fileOpen={s.fileOpen}
        disabled={busy}
      />
      <div className="editor-toolbar__actions">
        <EditorTranscribeToolbarItems controller={c} />
        {llmStatusChip}
        <div ref={menus} className="editor-toolbar__menus">
          <ToolbarMenu id="import" label={importing ? '导入中...' : '导入'} open={menu === 'import'} blocked={importBlocked} onToggle={() => setMenu(menu === 'import' ? null : 'import')}>
            <MenuItem label="导入音频" onChoose={() => choose(importKind('audio'))} />
            <MenuItem
              label={s.fileOpen ? '导入字幕…' : '导入转录文本'}
              dimmed={transcribing}
              title={transcribing ? IMPORT_DURING_TRANSCRIBE_TEXT : undefined}
              onChoose={() => (transcribing ? toast.error(`${IMPORT_DURING_TRANSCRIBE_TEXT}。`) : choose(importKind('text')))}
            />
            <MenuItem
              label="导入内容包（zip）"
              onChoose={() => choose(() => c.contentBundles.importProjectBundle().catch((err: unknown) => c.setError(humanizeInvokeError(err))))}
            />
          </ToolbarMenu>
          <ToolbarMenu
            id="export"
            label="导出"
            open={menu === 'export'}
            blocked={exportBlocked}
            title={exportBlocked ? (transcribing ? '转写进行中，请稍后再导出' : '处理中，请稍后再导出') : undefined}
            onToggle={() => setMenu(menu === 'export' ? null : 'export')}
          >
            {EXPORT_ENTRIES.map((e) => (
              <MenuItem key={e.key} label={e.label} onChoose={() => choose(() => requestEditorExport(e.key))} />
            ))}
            <MenuItem label="导出内容包（zip）…" onChoose={() => choose(() => c.contentBundles.exportProjectBundle())} />
            <MenuItem label="导出诊断包（zip）" onChoose={() => choose(() => runDiagnosticBundleExport(c.setError))} />
          </ToolbarMenu>
        </div>
        <button
          type="button"
          className="btn btn--small btn--primary"
          disabled={!SAVE.enabled({ busy, segmentCount: 0 })}
          onClick={() => commands.run(SAVE.id, {}, 'toolbar')}
        >
          {SAVE.label}
        </button>
        <button type="button" className="btn btn--small" title={`${SETTINGS.label} (${settingsHint})`} onClick={() => commands.run(SETTINGS.id, {}, 'toolbar')}>
          <IconSettings size={14} aria-hidden />
          {SETTINGS.label}
        </button>
      </div>
    </header>
  );
});
