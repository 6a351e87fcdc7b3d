// The editor surface until the transcript editor mounts into it: the top bar
// with the open file's name and the way back.
import type { ProjectControllerApi } from '../../contracts/projectController';

export function EditorSurfacePlaceholder({ controller: c }: { controller: ProjectControllerApi }) {
  const file = c.current?.files.find((f) => f.id === c.currentFileId) ?? null;
  const opening = c.openingWorkspaceTarget !== null && c.currentFileId === null;
  return (
    <section className="editor-surface" data-open-file-id={c.currentFileId ?? ''} aria-busy={opening}>
      <header className="editor-surface__topbar">
        <h1 className="editor-surface__title">{file?.name ?? ''}</h1>
        <button type="button" className="btn btn--small" disabled={c.busy} onClick={() => void c.closeFile()}>
          关闭文件
        </button>
      </header>
      <div className="editor-surface__body" />
    </section>
  );
}
