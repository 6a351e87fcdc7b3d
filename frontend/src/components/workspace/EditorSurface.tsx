// The editor surface until the transcript editor mounts into it: the top bar
// with the open file's name and the way back.
import type { ProjectControllerApi } from '../../contracts/projectController';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';

export function EditorSurfacePlaceholder({ controller: c }: { controller: ProjectControllerApi }) {
  const s = useControllerState(
    c,
    (c) => ({
      fileId: c.currentFileId,
      fileName: c.current?.files.find((f) => f.id === c.currentFileId)?.name ?? '',
      opening: c.openingWorkspaceTarget !== null && c.currentFileId === null,
      busy: c.busy,
    }),
    shallowEqual,
  );
  return (
    <section className="editor-surface" data-open-file-id={s.fileId ?? ''} aria-busy={s.opening}>
      <header className="editor-surface__topbar">
        <h1 className="editor-surface__title">{s.fileName}</h1>
        <button type="button" className="btn btn--small" disabled={s.busy} onClick={() => void c.closeFile()}>
          关闭文件
        </button>
      </header>
      <div className="editor-surface__body" />
    </section>
  );
}
