// The "所有" tab: every project, paged, expanding one at a time into its
// paged files, with inline rename, row actions, context menus and an in-page
// drag that moves a file into another project.
import { IconChevronDown, IconChevronRight, IconFolder, IconInfoCircle, IconPencil, IconTrash } from '@tabler/icons-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import type { FileSummary, ProjectSummary } from '../../ipc/types/project';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { appAppearanceStore } from '../../services/ui/appAppearance';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useClientHeight } from '../../hooks/useClientHeight';
import { useCommitCount } from '../../hooks/useCommitCount';
import { ContextMenu, type ContextMenuItem } from '../ui/ContextMenu';
import { HoverRevealText } from '../ui/dialogPieces';
import { HubFileStageMeter } from './HubFileStageMeter';
import { ProjectLibraryActionBar, runLibraryProjectAction, type LibraryBatchSlot } from './ProjectLibraryActionBar';
import {
  clampPageIndex,
  displayProjectName,
  filesPerPage,
  formatFileCount,
  formatFileMetaLine,
  formatProjectDate,
  pageCount,
  pageSlice,
  projectsPerPage,
  sortByUpdatedDesc,
} from './projectFileDisplay';

export const DRAG_START_DISTANCE_PX = 6;
export const LIBRARY_PROJECT_ID_ATTRIBUTE = 'data-library-project-id';

export interface WorkspaceProjectLibraryProps {
  controller: ProjectControllerApi;
  projects: readonly ProjectSummary[];
  expandedProjectId: string | null;
  projectFilesById: Readonly<Record<string, FileSummary[]>>;
  loadingFilesById: Readonly<Record<string, boolean>>;
  onOpenProjectFile: (projectId: string, fileId: string) => void;
  onToggleProjectExpanded: (projectId: string, isExpanded: boolean) => void;
  batch?: LibraryBatchSlot | null;
}

interface DragState {
  fileId: string;
  projectId: string;
  fileName: string;
  startX: number;
  startY: number;
  pointerId: number;
  started: boolean;
}

type MenuState =
  | { kind: 'project'; x: number; y: number; project: ProjectSummary; expanded: boolean }
  | { kind: 'file'; x: number; y: number; file: FileSummary; projectId: string };

/** A row being renamed: the only part of the library that follows the draft. */
function RenameForm(props: {
  label: string;
  controller: ProjectControllerApi;
  draft: (c: ProjectControllerApi) => string;
  busy: boolean;
  onChange: (v: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  useCommitCount('libraryRow');
  const value = useControllerState(props.controller, props.draft);
  const input = useRef<HTMLInputElement | null>(null);
  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      props.onCancel();
    }
  };
  return (
    <form
      className="library-rename"
      onSubmit={(e) => {
        e.preventDefault();
        props.onSubmit();
      }}
    >
      <input
        ref={input}
        className="field library-rename__input"
        aria-label={props.label}
        value={value}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={onKey}
      />
      <button type="submit" className="btn btn--small btn--primary" disabled={props.busy || value.trim() === ''}>
        保存
      </button>
      <button type="button" className="btn btn--small" onClick={props.onCancel}>
        取消
      </button>
    </form>
  );
}

const fileDraft = (c: ProjectControllerApi) => c.renameProjectFileDraft;
const projectDraft = (c: ProjectControllerApi) => c.renameProjectDraft;

export function WorkspaceProjectLibrary(props: WorkspaceProjectLibraryProps) {
  const { controller: c, expandedProjectId, projectFilesById, loadingFilesById } = props;
  useCommitCount('library');
  const { busy, currentProjectId, renamingFileId, renamingProjectId } = useControllerState(
    c,
    (c) => ({
      busy: c.busy,
      currentProjectId: c.current?.id ?? null,
      renamingFileId: c.renamingProjectFileId,
      renamingProjectId: c.isRenamingProject ? c.renamingProjectId : null,
    }),
    shallowEqual,
  );
  const scale = useStore(appAppearanceStore, (s) => s.uiScale);
  const [containerRef, height] = useClientHeight<HTMLDivElement>();
  const projects = useMemo(() => sortByUpdatedDesc(props.projects), [props.projects]);
  const projectSize = projectsPerPage(height, scale);
  const fileSize = filesPerPage(height, scale);
  const [projectPage, setProjectPage] = useState(0);
  const [filePage, setFilePage] = useState(0);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const swallowClick = useRef(false);
  const dragRef = useRef<DragState | null>(null);
  dragRef.current = drag;
  const dropTargetRef = useRef<string | null>(null);

  const expandedFiles = useMemo(
    () => (expandedProjectId ? sortByUpdatedDesc(projectFilesById[expandedProjectId] ?? []) : []),
    [expandedProjectId, projectFilesById],
  );

  // Page index rules: clamp on count or size changes; the expanded project's page is shown.
  useEffect(() => setProjectPage((p) => clampPageIndex(p, projects.length, projectSize)), [projects.length, projectSize]);
  useEffect(() => setFilePage(0), [expandedProjectId, fileSize]);
  useEffect(() => setFilePage((p) => clampPageIndex(p, expandedFiles.length, fileSize)), [expandedFiles.length, fileSize]);
  useEffect(() => {
    if (!expandedProjectId) return;
    const i = projects.findIndex((p) => p.id === expandedProjectId);
    setProjectPage(i < 0 ? 0 : Math.floor(i / projectSize));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [expandedProjectId]);

  const pageProjects = pageSlice(projects, projectPage, projectSize);
  const expandedOnPage = expandedProjectId !== null && pageProjects.some((p) => p.id === expandedProjectId);
  const rows = expandedOnPage ? pageProjects.filter((p) => p.id === expandedProjectId) : pageProjects;
  const pagingFiles = expandedOnPage;
  const pagedTotal = pagingFiles ? expandedFiles.length : projects.length;
  const pagedSize = pagingFiles ? fileSize : projectSize;
  const currentPage = pagingFiles ? clampPageIndex(filePage, pagedTotal, pagedSize) : clampPageIndex(projectPage, pagedTotal, pagedSize);
  const pages = pageCount(pagedTotal, pagedSize);
  const setPage = (p: number) => (pagingFiles ? setFilePage(p) : setProjectPage(p));

  // The drag: armed by a press, started after 6 px, dropped on another project's row.
  useEffect(() => {
    if (!drag) return undefined;
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d || e.pointerId !== d.pointerId) return;
      if (!d.started) {
        if (Math.hypot(e.clientX - d.startX, e.clientY - d.startY) < DRAG_START_DISTANCE_PX) return;
        swallowClick.current = true;
        document.body.classList.add('library-drag-session');
        setDrag({ ...d, started: true });
      }
      const el = document.elementFromPoint(e.clientX, e.clientY);
      const row = el instanceof Element ? el.closest(`[${LIBRARY_PROJECT_ID_ATTRIBUTE}]`) : null;
      dropTargetRef.current = row?.getAttribute(LIBRARY_PROJECT_ID_ATTRIBUTE) ?? null;
      setDropTarget(dropTargetRef.current);
    };
    const onEnd = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d || e.pointerId !== d.pointerId) return;
      document.body.classList.remove('library-drag-session');
      // The file goes where the highlight showed it would, even when the
      // list moved under a still pointer (a refresh landing meanwhile).
      const target = d.started && e.type === 'pointerup' ? dropTargetRef.current : null;
      if (!d.started) swallowClick.current = false;
      dropTargetRef.current = null;
      setDrag(null);
      setDropTarget(null);
      if (target && target !== d.projectId) {
        void c.moveProjectFileNow({ fileId: d.fileId, sourceProjectId: d.projectId, destProjectId: target });
      }
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onEnd);
    window.addEventListener('pointercancel', onEnd);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onEnd);
      window.removeEventListener('pointercancel', onEnd);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drag !== null]);
  useEffect(() => () => document.body.classList.remove('library-drag-session'), []);

  const onFilePointerDown = (e: ReactPointerEvent<HTMLElement>, file: FileSummary, projectId: string) => {
    if (e.button !== 0 || busy || renamingFileId === file.id) return;
    if ((e.target as HTMLElement).closest('.library-row__actions')) return;
    swallowClick.current = false;
    setDrag({ fileId: file.id, projectId, fileName: file.name, startX: e.clientX, startY: e.clientY, pointerId: e.pointerId, started: false });
  };

  const openFileRow = (projectId: string, fileId: string) => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    if (busy) return;
    props.onOpenProjectFile(projectId, fileId);
  };

  const projectMenuItems = (m: Extract<MenuState, { kind: 'project' }>): ContextMenuItem[] => {
    const isOpen = currentProjectId === m.project.id;
    return [
      { key: 'toggleExpand', label: m.expanded ? '收起文件列表' : '展开文件列表', disabled: busy },
      { key: 'revealLocation', label: '打开所在位置', disabled: busy },
      { key: 'projectInfo', label: '项目信息', disabled: busy },
      { key: 'importAudio', label: '导入音频', disabled: busy },
      { key: 'importText', label: '导入转录文本', disabled: busy },
      { key: 'batchTranscribe', label: '批量转写', disabled: busy || !props.batch || (isOpen && !props.batch.canStart) },
      { key: 'rename', label: '重命名', disabled: busy },
      { key: 'delete', label: '删除项目', disabled: busy },
    ];
  };

  const fileMenuItems = (m: Extract<MenuState, { kind: 'file' }>): ContextMenuItem[] => {
    const others = projects.filter((p) => p.id !== m.projectId);
    const move = others.map((p) => ({ key: `move:${p.id}`, label: displayProjectName(p.name), disabled: busy }));
    const copy = projects.map((p) => ({
      key: `copy:${p.id}`,
      label: p.id === m.projectId ? `${displayProjectName(p.name)}（当前）` : displayProjectName(p.name),
      disabled: busy,
    }));
    return [
      { key: 'open', label: '打开', disabled: busy },
      { key: 'revealLocation', label: '打开所在位置', disabled: busy },
      { key: 'move', label: '移动到…', disabled: busy || move.length === 0, children: move },
      { key: 'copy', label: '复制到…', disabled: busy || copy.length === 0, children: copy },
      { key: 'rename', label: '重命名', disabled: busy },
      { key: 'delete', label: '删除', disabled: busy },
    ];
  };

  const chooseProjectMenu = (m: Extract<MenuState, { kind: 'project' }>, key: string) => {
    setMenu(null);
    const id = m.project.id;
    const name = displayProjectName(m.project.name);
    switch (key) {
      case 'toggleExpand':
        props.onToggleProjectExpanded(id, m.expanded);
        break;
      case 'revealLocation':
        void c.revealProjectLocation(id);
        break;
      case 'projectInfo':
        void runLibraryProjectAction(c, id, () => c.openProjectMetadataDialog());
        break;
      case 'importAudio':
        void runLibraryProjectAction(c, id, () => c.pickAndImportAudioPathsToProject());
        break;
      case 'importText':
        void runLibraryProjectAction(c, id, () => c.pickAndImportFileToProject('text'));
        break;
      case 'batchTranscribe':
        if (props.batch) void runLibraryProjectAction(c, id, () => props.batch!.start());
        break;
      case 'rename':
        c.beginRenameProject(name, id);
        break;
      case 'delete':
        c.requestDeleteProject(id, name);
        break;
      default:
        break;
    }
  };

  const chooseFileMenu = (m: Extract<MenuState, { kind: 'file' }>, key: string) => {
    setMenu(null);
    const f = m.file;
    if (key === 'open') props.onOpenProjectFile(m.projectId, f.id);
    else if (key === 'revealLocation') void c.revealFileLocation(f.id);
    else if (key === 'rename') c.beginRenameProjectFile(f.id, f.name, m.projectId);
    else if (key === 'delete') c.requestDeleteProjectFile(f.id, f.name, m.projectId);
    else if (key.startsWith('move:') || key.startsWith('copy:')) {
      const destId = key.slice(5);
      const dest = projects.find((p) => p.id === destId);
      if (!dest) return;
      const req = { fileId: f.id, fileName: f.name, sourceProjectId: m.projectId, destProjectId: dest.id, destProjectName: displayProjectName(dest.name) };
      if (key.startsWith('move:')) c.requestMoveProjectFile(req);
      else c.requestCopyProjectFile(req);
    }
  };

  const renderFileRow = (f: FileSummary, projectId: string) => {
    if (renamingFileId === f.id) {
      return (
        <li key={f.id} className="library-file library-file--renaming">
          <RenameForm
            label="文件名称"
            controller={c}
            draft={fileDraft}
            busy={busy}
            onChange={c.setRenameProjectFileDraft}
            onSubmit={() => void c.commitRenameProjectFile()}
            onCancel={c.cancelRenameProjectFile}
          />
        </li>
      );
    }
    const dragging = drag?.started === true && drag.fileId === f.id;
    return (
      <li
        key={f.id}
        className={`library-file${dragging ? ' library-file--dragging' : ''}`}
        data-file-id={f.id}
        onPointerDown={(e) => onFilePointerDown(e, f, projectId)}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ kind: 'file', x: e.clientX, y: e.clientY, file: f, projectId });
        }}
      >
        <button type="button" className="library-file__open" disabled={busy} onClick={() => openFileRow(projectId, f.id)}>
          <HoverRevealText className="library-file__name" text={f.name} />
          <span className={`library-file__meta${f.media_missing ? ' library-file__meta--warn' : ''}`}>{formatFileMetaLine(f)}</span>
        </button>
        <HubFileStageMeter file={f} variant="ledger" />
        <span className="library-row__actions">
          <button type="button" className="icon-btn" aria-label={`重命名 ${f.name}`} title={`重命名 ${f.name}`} disabled={busy} onClick={() => c.beginRenameProjectFile(f.id, f.name, projectId)}>
            <IconPencil size={16} aria-hidden="true" />
          </button>
          <button type="button" className="icon-btn" aria-label={`删除 ${f.name}`} title={`删除 ${f.name}`} disabled={busy} onClick={() => c.requestDeleteProjectFile(f.id, f.name, projectId)}>
            <IconTrash size={16} aria-hidden="true" />
          </button>
        </span>
      </li>
    );
  };

  const renderProject = (p: ProjectSummary) => {
    const name = displayProjectName(p.name);
    const expanded = p.id === expandedProjectId;
    const cached = projectFilesById[p.id];
    const count = Number.isFinite(p.file_count) ? p.file_count : cached ? cached.length : null;
    const meta = [formatProjectDate(p.updated_at_ms), count === null ? null : formatFileCount(count)].filter(Boolean).join(' · ');
    const isDropTarget = drag?.started === true && dropTarget === p.id && p.id !== drag.projectId;
    const renaming = renamingProjectId === p.id;
    return (
      <li
        key={p.id}
        className={`library-project${expanded ? ' library-project--expanded' : ''}${isDropTarget ? ' library-project--drop' : ''}`}
        {...{ [LIBRARY_PROJECT_ID_ATTRIBUTE]: p.id }}
      >
        {renaming ? (
          <RenameForm
            label="项目名称"
            controller={c}
            draft={projectDraft}
            busy={busy}
            onChange={c.setRenameProjectDraft}
            onSubmit={() => void c.commitRenameProject()}
            onCancel={c.cancelRenameProject}
          />
        ) : (
          <div
            className="library-project__row"
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ kind: 'project', x: e.clientX, y: e.clientY, project: p, expanded });
            }}
          >
            <button
              type="button"
              className="library-project__toggle"
              title={expanded ? `收起：${name}` : `展开：${name}`}
              aria-expanded={expanded}
              disabled={busy}
              onClick={() => props.onToggleProjectExpanded(p.id, expanded)}
            >
              <IconFolder size={18} aria-hidden="true" className="library-project__icon" />
              <span className="library-project__text">
                <span className="library-project__name">{name}</span>
                {meta ? <span className="library-project__meta">{meta}</span> : null}
              </span>
            </button>
            <span className="library-row__actions">
              <button
                type="button"
                className="icon-btn"
                aria-label="项目信息"
                title="项目信息"
                disabled={busy}
                onClick={() => void runLibraryProjectAction(c, p.id, () => c.openProjectMetadataDialog())}
              >
                <IconInfoCircle size={16} aria-hidden="true" />
              </button>
              <button type="button" className="icon-btn" aria-label="删除项目" title="删除项目" disabled={busy} onClick={() => c.requestDeleteProject(p.id, name)}>
                <IconTrash size={16} aria-hidden="true" />
              </button>
            </span>
            <button
              type="button"
              className="icon-btn library-project__chevron"
              aria-label={expanded ? '收起文件列表' : '展开文件列表'}
              title={expanded ? '收起文件列表' : '展开文件列表'}
              disabled={busy}
              onClick={() => props.onToggleProjectExpanded(p.id, expanded)}
            >
              {expanded ? <IconChevronDown size={16} aria-hidden="true" /> : <IconChevronRight size={16} aria-hidden="true" />}
            </button>
          </div>
        )}
        {expanded ? (
          <div className="library-project__files">
            {loadingFilesById[p.id] && !cached ? (
              <p className="library-hint">正在加载文件…</p>
            ) : expandedFiles.length > 0 ? (
              <ul className="library-files" aria-label={`${name} 的文件`}>
                {pageSlice(expandedFiles, currentPage, fileSize).map((f) => renderFileRow(f, p.id))}
              </ul>
            ) : (
              <p className="library-hint">暂无文件。请使用下方按钮导入音频或转录文本。</p>
            )}
            <ProjectLibraryActionBar controller={c} projectId={p.id} busy={busy} batch={props.batch ?? null} files={expandedFiles} />
          </div>
        ) : null}
      </li>
    );
  };

  return (
    <div className="library" ref={containerRef}>
      {projects.length === 0 ? (
        <div className="library-empty">
          <p className="library-empty__title">还没有项目</p>
          <p className="library-hint">在上方新建第一个转写项目</p>
        </div>
      ) : (
        <ul className="library-projects">{rows.map(renderProject)}</ul>
      )}
      {projects.length > 0 && pagedTotal > pagedSize ? (
        <nav className="pager" aria-label={pagingFiles ? '项目文件翻页' : '项目列表翻页'}>
          <button type="button" className="btn btn--small" disabled={busy || currentPage <= 0} onClick={() => setPage(currentPage - 1)}>
            上一页
          </button>
          <span className="pager__label">{`第 ${currentPage + 1} / ${pages} 页`}</span>
          <button type="button" className="btn btn--small" disabled={busy || currentPage >= pages - 1} onClick={() => setPage(currentPage + 1)}>
            下一页
          </button>
        </nav>
      ) : null}
      {drag?.started && expandedOnPage ? (
        // Only the expanded project's row is listed; while a file is dragged
        // the other projects show beside it as drop targets.
        <ul className="library-drop-targets" aria-label="移动到…">
          {projects
            .filter((p) => p.id !== drag.projectId)
            .map((p) => (
              <li
                key={p.id}
                className={`library-drop-target${dropTarget === p.id ? ' library-drop-target--active' : ''}`}
                {...{ [LIBRARY_PROJECT_ID_ATTRIBUTE]: p.id }}
              >
                <IconFolder size={16} aria-hidden="true" />
                <span>{displayProjectName(p.name)}</span>
              </li>
            ))}
        </ul>
      ) : null}
      {menu?.kind === 'project' ? (
        <ContextMenu x={menu.x} y={menu.y} label="项目菜单" items={projectMenuItems(menu)} onSelect={(k) => chooseProjectMenu(menu, k)} onClose={() => setMenu(null)} />
      ) : null}
      {menu?.kind === 'file' ? (
        <ContextMenu x={menu.x} y={menu.y} label="文件菜单" items={fileMenuItems(menu)} onSelect={(k) => chooseFileMenu(menu, k)} onClose={() => setMenu(null)} />
      ) : null}
    </div>
  );
}
