// The file ledger of the home page: the "最近" files of the whole library
// and "所有", the project library.
import { useEffect, useState, type ReactNode } from 'react';
import { useStore } from 'zustand';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { appAppearanceStore } from '../../services/ui/appAppearance';
import type { RecentWorkspaceFile } from '../../services/welcome/lastWorkspace';
import type { WelcomeLedgerTabId } from '../../stores/workspaceNavStore';
import { HubFileStageMeter } from '../library/HubFileStageMeter';
import { WorkspaceProjectLibrary } from '../library/WorkspaceProjectLibrary';
import { clampPageIndex, formatFileMetaLine, pageCount, pageSlice, projectsPerPage } from '../library/projectFileDisplay';
import type { WelcomeProjectTree } from '../library/useWelcomeProjectTree';
import type { LibraryBatchSlot } from '../library/ProjectLibraryActionBar';
import { HoverRevealText } from '../ui/dialogPieces';
import { useClientHeight } from '../../hooks/useClientHeight';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';

export interface WelcomeFileLedgerProps {
  controller: ProjectControllerApi;
  tab: WelcomeLedgerTabId;
  onTab: (tab: WelcomeLedgerTabId) => void;
  recent: { files: RecentWorkspaceFile[]; loading: boolean };
  tree: WelcomeProjectTree;
  search?: ReactNode;
  batch?: LibraryBatchSlot | null;
}

function WelcomeFileLedgerRow({ row, controller, busy }: { row: RecentWorkspaceFile; controller: ProjectControllerApi; busy: boolean }) {
  const f = row.summary;
  return (
    <li className="ledger-row" data-file-id={row.fileId}>
      <button
        type="button"
        className="ledger-row__open"
        disabled={busy}
        onClick={() => void controller.openWorkspaceFile(row.projectId, row.fileId)}
      >
        <span className="ledger-row__text">
          <HoverRevealText className="ledger-row__name" text={row.name} />
          <span className={`ledger-row__meta${f.media_missing ? ' ledger-row__meta--warn' : ''}`}>{formatFileMetaLine(f)}</span>
        </span>
        <HubFileStageMeter file={f} variant="ledger" />
      </button>
    </li>
  );
}

function RecentFiles({ controller, files, loading, tab }: { controller: ProjectControllerApi; files: RecentWorkspaceFile[]; loading: boolean; tab: WelcomeLedgerTabId }) {
  const scale = useStore(appAppearanceStore, (s) => s.uiScale);
  const busy = useControllerState(controller, (c) => c.busy);
  const [box, height] = useClientHeight<HTMLDivElement>();
  const [page, setPage] = useState(0);
  const size = projectsPerPage(height, scale);
  useEffect(() => setPage((p) => clampPageIndex(p, files.length, size)), [files.length, size]);
  useEffect(() => {
    if (tab === 'recent') setPage(0);
  }, [tab]);
  const current = clampPageIndex(page, files.length, size);
  const pages = pageCount(files.length, size);
  return (
    <div className="ledger-recent" ref={box}>
      {loading && files.length === 0 ? (
        <p className="library-hint">正在加载最近文件…</p>
      ) : files.length > 0 ? (
        <ul className="ledger-rows" aria-label="最近文件">
          {pageSlice(files, current, size).map((row) => (
            <WelcomeFileLedgerRow key={`${row.projectId}:${row.fileId}`} row={row} controller={controller} busy={busy} />
          ))}
        </ul>
      ) : (
        <p className="library-hint">暂无最近文件，请先新建项目或导入内容包。</p>
      )}
      {files.length > size ? (
        <nav className="pager" aria-label="最近文件翻页">
          <button type="button" className="btn btn--small" disabled={busy || current <= 0} onClick={() => setPage(current - 1)}>
            上一页
          </button>
          <span className="pager__label">{`第 ${current + 1} / ${pages} 页`}</span>
          <button type="button" className="btn btn--small" disabled={busy || current >= pages - 1} onClick={() => setPage(current + 1)}>
            下一页
          </button>
        </nav>
      ) : null}
    </div>
  );
}

export function WelcomeFileLedger({ controller, tab, onTab, recent, tree, search, batch }: WelcomeFileLedgerProps) {
  const { busy, projects } = useControllerState(controller, (c) => ({ busy: c.busy, projects: c.projects }), shallowEqual);
  return (
    <section className="ledger" aria-label="文件筛选区">
      <div className="ledger__bar">
        <div className="ledger__tabs" role="tablist" aria-label="文件筛选">
          {(
            [
              ['recent', '最近'],
              ['all', '所有'],
            ] as const
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`ledger__tab${tab === id ? ' ledger__tab--active' : ''}`}
              disabled={busy}
              onClick={() => onTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        {search ? <div className="ledger__search">{search}</div> : null}
      </div>
      <div className="ledger__content">
        {tab === 'recent' ? (
          <RecentFiles controller={controller} files={recent.files} loading={recent.loading} tab={tab} />
        ) : (
          <WorkspaceProjectLibrary
            controller={controller}
            projects={projects}
            expandedProjectId={tree.expandedProjectId}
            projectFilesById={tree.projectFilesById}
            loadingFilesById={tree.loadingFilesById}
            onOpenProjectFile={(p, f) => void tree.handleOpenProjectFile(p, f)}
            onToggleProjectExpanded={tree.toggleProjectExpanded}
            batch={batch ?? null}
          />
        )}
      </div>
    </section>
  );
}
