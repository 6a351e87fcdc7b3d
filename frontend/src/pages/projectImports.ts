// Recordings and transcripts into the open project, with duplicate
// detection and the choice of the recording that receives a transcript.
// One import at a time: the gate flag and the busy state keep them apart.
// The duplicate check and the attach choice live in this controller's store.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { pickAudioPaths, pickTextPath } from '../ipc/dialogApi';
import {
  checkProjectImportDuplicate,
  importAudioToProject,
  importTranscriptToProject,
  listFiles,
} from '../ipc/projectApi';
import type { FileSummary, ImportDuplicateCheck } from '../ipc/types/project';
import { showToast } from '../services/ui/toast';
import { pushTranscriptReplacedActivity } from '../services/ui/pushActivity';
import { formatTranscriptReplacedNotice, sourceFileName } from './transcriptAttachNotice';
import { importSourceDisplayName } from '../components/project/projectNaming';
import { isTranscribeBusy } from '../services/closeGateDecision';
import type { CloseGate } from './closeGate';
import type { WorkspaceContext } from './workspaceCore';
import type { ImportKind, ImportCounts } from '../contracts/project';

export const IMPORT_BUSY_TEXT = '当前有任务进行中，请稍后再导入。';
export const IMPORT_TRANSCRIBING_TEXT = '转写进行中，请稍后再导入字幕。';

export type DuplicateDecision = 'cancel' | 'open_existing' | 'import_copy';

/** The attach-target dialog's question: which recording takes the transcript. */
export interface AttachImportPrompt {
  srcPath: string;
  candidates: FileSummary[];
  transcriptStem: string | null;
}

export interface ProjectImportsState {
  duplicateImportChecking: boolean;
  duplicateImportCheck: ImportDuplicateCheck | null;
  attachImportPrompt: AttachImportPrompt | null;
}

export interface ProjectImports {
  store: StoreApi<ProjectImportsState>;
  importFileToProject(kind: ImportKind, srcPath: string, options?: { skipReload?: boolean }): Promise<boolean>;
  importAudioPathsToProject(paths: readonly string[]): Promise<ImportCounts>;
  pickAndImportFileToProject(kind: ImportKind): Promise<boolean>;
  pickAndImportAudioPathsToProject(): Promise<ImportCounts>;
  cancelDuplicateImport(): void;
  openExistingDuplicateImport(): void;
  confirmDuplicateImportCopy(): void;
  cancelAttachImportTarget(): void;
  confirmAttachImportTarget(fileId: string): void;
}

interface TranscriptLanding {
  fileId: string;
  notice: { projectId: string; fileId: string; fileLabel: string; text: string } | null;
}

function hasDuplicates(c: ImportDuplicateCheck): boolean {
  return c.bySourcePath.length > 0 || c.byContentHash.length > 0;
}

function refuse(text: string): void {
  showToast('info', text);
}

export function createProjectImports(ctx: WorkspaceContext, gate: CloseGate): ProjectImports {
  const store = createStore<ProjectImportsState>()(() => ({ duplicateImportChecking: false, duplicateImportCheck: null, attachImportPrompt: null }));
  const set = (patch: Partial<ProjectImportsState>) => store.setState(patch);
  let importing = false;
  let duplicateAnswer: ((d: DuplicateDecision) => void) | null = null;
  let attachAnswer: ((fileId: string | null) => void) | null = null;

  const askDuplicate = (check: ImportDuplicateCheck) =>
    new Promise<DuplicateDecision>((resolve) => {
      duplicateAnswer?.('cancel');
      duplicateAnswer = resolve;
      set({ duplicateImportCheck: check });
    });
  const answerDuplicate = (d: DuplicateDecision) => {
    const answer = duplicateAnswer;
    duplicateAnswer = null;
    set({ duplicateImportCheck: null });
    answer?.(d);
  };

  const askAttach = (srcPath: string, candidates: FileSummary[], transcriptStem: string | null) =>
    new Promise<string | null>((resolve) => {
      attachAnswer?.(null);
      attachAnswer = resolve;
      set({ attachImportPrompt: { srcPath, candidates, transcriptStem } });
    });
  const answerAttach = (fileId: string | null) => {
    const answer = attachAnswer;
    attachAnswer = null;
    set({ attachImportPrompt: null });
    answer?.(fileId);
  };

  /** The file that received the transcript, or null when nothing was imported. */
  const resolveTranscriptImport = async (projectId: string, srcPath: string, target: string | null): Promise<TranscriptLanding | null> => {
    // The counts before the import: an attach replaces the recording's segments.
    const before = await listFiles(projectId).catch(() => null);
    let targetFileId = target;
    for (;;) {
      const outcome = await importTranscriptToProject(projectId, srcPath, targetFileId);
      if (outcome.outcome === 'created_text') return { fileId: outcome.file_id, notice: null };
      if (outcome.outcome === 'attached') {
        const replaced = before?.find((f) => f.id === outcome.file_id);
        const notice = replaced ? formatTranscriptReplacedNotice(sourceFileName(srcPath), replaced.name, replaced.segment_count) : null;
        return { fileId: outcome.file_id, notice: notice ? { projectId, fileId: outcome.file_id, fileLabel: replaced!.name, text: notice } : null };
      }
      if (outcome.outcome !== 'need_target') return null;
      const chosen = await askAttach(srcPath, outcome.candidates, outcome.transcript_stem || null);
      if (chosen === null) return null;
      targetFileId = chosen;
    }
  };

  /** Says where the replaced segments went, once the new ones show. */
  const announce = (landing: TranscriptLanding) => {
    const n = landing.notice;
    if (n) pushTranscriptReplacedActivity({ projectId: n.projectId, fileId: n.fileId, fileLabel: n.fileLabel }, n.text);
  };

  /** Runs the duplicate dialog when the check finds something; true when the import goes on. */
  const passDuplicateGate = async (projectId: string, srcPath: string): Promise<boolean> => {
    set({ duplicateImportChecking: true });
    let check: ImportDuplicateCheck;
    try {
      check = await checkProjectImportDuplicate(projectId, srcPath, null);
    } finally {
      set({ duplicateImportChecking: false });
    }
    if (!hasDuplicates(check)) return true;
    const decision = await askDuplicate(check);
    if (decision === 'import_copy') return true;
    if (decision === 'open_existing') {
      const first = check.bySourcePath[0] ?? check.byContentHash[0];
      if (first) await gate.openFile(first.fileId);
    }
    return false;
  };

  const importFileToProject: ProjectImports['importFileToProject'] = async (kind, srcPath, options = {}) => {
    const s = ctx.get();
    const project = s.current;
    if (!project) return false;
    if (kind === 'text' && s.currentFileId !== null && isTranscribeBusy(s.busy, s.busyReason)) {
      refuse(IMPORT_TRANSCRIBING_TEXT);
      return false;
    }
    if (s.busy || importing) {
      refuse(IMPORT_BUSY_TEXT);
      return false;
    }
    importing = true;
    try {
      // A transcript while a file is open replaces that file's transcript.
      if (kind === 'text' && s.currentFileId !== null) {
        const target = s.currentFileId;
        let imported = false;
        const proceeded = await gate.runWithUnsavedNavigateGate(async () => {
          ctx.beginBusy('import');
          try {
            const landing = await resolveTranscriptImport(project.id, srcPath, target);
            imported = landing !== null;
            if (landing !== null && !options.skipReload) await gate.loadProjectAfterImport(project.id, landing.fileId);
            if (landing !== null) announce(landing);
          } finally {
            ctx.endBusy();
          }
        });
        return proceeded && imported;
      }

      const displayName = importSourceDisplayName(srcPath, kind);
      if (kind === 'audio') {
        if (!(await passDuplicateGate(project.id, srcPath))) return false;
        ctx.beginBusy('import');
        try {
          await importAudioToProject(project.id, displayName, srcPath);
          if (!options.skipReload) await gate.loadProjectAfterImport(project.id, null);
        } finally {
          ctx.endBusy();
        }
        return true;
      }

      // A transcript named exactly like a recording of the project attaches to it: no duplicate check.
      const attachesToRecording = project.files.some(
        (f) => (f.file_type === 'paired' || f.file_type === 'audio_only') && f.name === displayName,
      );
      if (!attachesToRecording && !(await passDuplicateGate(project.id, srcPath))) return false;
      ctx.beginBusy('import');
      try {
        const landing = await resolveTranscriptImport(project.id, srcPath, null);
        if (landing === null) return false;
        if (!options.skipReload) await gate.loadProjectAfterImport(project.id, landing.fileId);
        announce(landing);
        return true;
      } finally {
        ctx.endBusy();
      }
    } catch (err) {
      ctx.setError(ctx.errorText(err));
      return false;
    } finally {
      set({ duplicateImportChecking: false });
      importing = false;
    }
  };

  const importAudioPathsToProject = async (paths: readonly string[]): Promise<ImportCounts> => {
    const project = ctx.get().current;
    if (!project || paths.length === 0) return { imported: 0, skipped: paths.length };
    if (ctx.get().busy || importing) {
      refuse(IMPORT_BUSY_TEXT);
      return { imported: 0, skipped: 0 };
    }
    const distinct = [...new Set(paths)];
    let imported = 0;
    let skipped = 0;
    for (const p of distinct) {
      if (await importFileToProject('audio', p, { skipReload: true })) imported += 1;
      else skipped += 1;
    }
    if (imported > 0) await gate.loadProjectAfterImport(project.id, null);
    return { imported, skipped };
  };

  const pickAndImportAudioPathsToProject = async (): Promise<ImportCounts> => {
    if (ctx.get().busy || importing) {
      refuse(IMPORT_BUSY_TEXT);
      return { imported: 0, skipped: 0 };
    }
    let paths: string[];
    try {
      paths = await pickAudioPaths();
    } catch (err) {
      ctx.setError(ctx.errorText(err));
      return { imported: 0, skipped: 0 };
    }
    if (paths.length === 0) return { imported: 0, skipped: 0 };
    return importAudioPathsToProject(paths);
  };

  return {
    store,
    importFileToProject,
    importAudioPathsToProject,
    pickAndImportAudioPathsToProject,

    async pickAndImportFileToProject(kind) {
      if (kind === 'audio') return (await pickAndImportAudioPathsToProject()).imported > 0;
      if (ctx.get().busy || importing) {
        refuse(IMPORT_BUSY_TEXT);
        return false;
      }
      let path: string | null;
      try {
        path = await pickTextPath();
      } catch (err) {
        ctx.setError(ctx.errorText(err));
        return false;
      }
      if (path === null) return false;
      return importFileToProject('text', path);
    },

    cancelDuplicateImport: () => answerDuplicate('cancel'),
    openExistingDuplicateImport: () => answerDuplicate('open_existing'),
    confirmDuplicateImportCopy: () => answerDuplicate('import_copy'),
    cancelAttachImportTarget: () => answerAttach(null),
    confirmAttachImportTarget: (fileId) => answerAttach(fileId),
  };
}
