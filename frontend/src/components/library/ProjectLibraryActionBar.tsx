// Imports and the batch run for one project of the library; each first makes
// that project the open one.
import type { ProjectControllerApi } from '../../contracts/projectController';
import { ensureLibraryProjectActive } from './useWelcomeProjectTree';
import type { FileSummary } from '../../ipc/types/project';
import { isBatchTranscribableFile } from '../../features/transcription';
import { failureText } from '../../services/ui/humanizeInvokeError';

export interface LibraryBatchSlot {
  /** Transcribable files of the open project. */
  batchCount: number;
  canStart: boolean;
  start: () => void | Promise<void>;
}

export interface ProjectLibraryActionBarProps {
  controller: ProjectControllerApi;
  projectId: string;
  busy: boolean;
  batch?: LibraryBatchSlot | null;
  /** The project's files as the library lists them (a project not yet open counts from these). */
  files?: readonly Pick<FileSummary, 'file_type'>[];
}

/** Runs an action of the library against `projectId`, never against another project. */
export async function runLibraryProjectAction(
  controller: ProjectControllerApi,
  projectId: string,
  action: () => unknown | Promise<unknown>,
): Promise<void> {
  try {
    if (!(await ensureLibraryProjectActive(controller, projectId))) return;
    await action();
  } catch (err) {
    controller.setError(failureText(err));
  }
}

export function ProjectLibraryActionBar({ controller, projectId, busy, batch, files }: ProjectLibraryActionBarProps) {
  const isOpen = controller.current?.id === projectId;
  const n = isOpen && batch ? batch.batchCount : (files ?? []).filter(isBatchTranscribableFile).length;
  const batchDisabled = busy || !batch || n === 0 || (isOpen && !batch.canStart);
  return (
    <div className="library-action-bar" role="toolbar" aria-label="项目操作">
      <button
        type="button"
        className="btn btn--small"
        disabled={busy}
        onClick={() => void runLibraryProjectAction(controller, projectId, () => controller.pickAndImportAudioPathsToProject())}
      >
        导入音频
      </button>
      <button
        type="button"
        className="btn btn--small"
        disabled={busy}
        onClick={() => void runLibraryProjectAction(controller, projectId, () => controller.pickAndImportFileToProject('text'))}
      >
        导入转录文本
      </button>
      <button
        type="button"
        className="btn btn--small"
        disabled={batchDisabled}
        title={n === 0 ? '项目中暂无可转写音频' : '按顺序转写项目内全部音频'}
        onClick={() => batch && void runLibraryProjectAction(controller, projectId, () => batch.start())}
      >
        {n > 0 ? `批量转写 (${n})` : '批量转写'}
      </button>
    </div>
  );
}
