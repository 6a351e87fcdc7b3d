// The open project and the open file: the project list, opening a file
// (newest request wins), closing, and applying a project's detail.
import { convertFileSrc } from '../ipc/bridge';
import { listProjects, loadFile, openAppDataFolder as openAppDataFolderCommand } from '../ipc/projectApi';
import type { RawProjectDetail, SegmentDto } from '../ipc/types/project';
import { fillMissingFinalizeMarks } from '../services/editor/segmentList';
import { logDesktopUi } from '../services/desktopUiLog';
import { arrivedPrefetch, takePrefetchedProjects } from '../services/welcome/startupLibraryPrefetch';
import { createTranscriptSelectionModel, type TranscriptSelectionModel } from './transcriptSelectionModel';
import type { WorkspaceContext } from './workspaceCore';
import { failureText } from '../services/ui/humanizeInvokeError';
import { prefetchWaveformPeaks, waitForSettlingWaveformPeaks } from '../services/waveform/waveformPeaksPrefetch';
import { drawLevelForLayout } from '../services/waveform/waveformViewportPeaks';
import { readOpeningWaveformPxPerSec, WAVEFORM_BACKGROUND_PEAKS_ENABLED } from '../stores/waveformPrefs';

export interface ProjectLifecycle {
  selectedIdxRef: { current: number };
  /** The selection read back from the editor into the selection store. */
  selection: TranscriptSelectionModel;
  refreshProjects(): Promise<void>;
  openFile(fileId: string): Promise<SegmentDto[] | null>;
  closeFile(): void;
  closeProject(): void;
  applyDetail(detail: RawProjectDetail): void;
  openAppDataFolder(): Promise<void>;
  setSelectedIdx(idx: number): void;
  /**
   * The next opening of this file selects this segment, not the one its view
   * state remembers (a search hit); null forgets it.
   */
  armOpenSelection(target: { fileId: string; segmentIdx: number } | null): void;
}


// A recording's peaks are asked for while its file loads, and peaks already
// on disk whose level files are still arriving are waited for (briefly):
// the editor screen then shows with its waveform drawn, not blank for the
// frames it would take to ask only once it has rendered.
const OPENING_PEAKS_WAIT_MS = 80;

/** The project asked for, or null when the file has no recording to draw. */
function prefetchOpeningPeaks(project: RawProjectDetail | null, fileId: string): string | null {
  const row = project?.files.find((f) => f.id === fileId);
  if (!project || !row || row.file_type === 'text' || row.media_missing || !WAVEFORM_BACKGROUND_PEAKS_ENABLED) return null;
  const zoom = readOpeningWaveformPxPerSec();
  prefetchWaveformPeaks({
    projectId: project.id,
    fileId,
    mediaDurationSec: row.duration_sec,
    drawLevelFor: (d) => drawLevelForLayout(d, zoom, zoom),
  });
  return project.id;
}

export function createProjectLifecycle(ctx: WorkspaceContext): ProjectLifecycle {
  const selectedIdxRef = { current: 0 };
  const selection = createTranscriptSelectionModel({
    getSegmentCount: () => ctx.get().segments.length,
    isDisabled: () => ctx.get().busy,
    selectedIdxRef,
  });
  // Each open takes a ticket; a reply whose ticket is no longer the newest is dropped.
  let openTicket = 0;
  let armedSelection: { fileId: string; segmentIdx: number } | null = null;

  const setSelectedIdx = (idx: number) => {
    selection.setHostSelectedIdx(idx, { dispatch: false });
    ctx.editor().dispatchPrimarySelection(idx);
    selection.refresh();
  };

  const closeFile = () => {
    openTicket += 1;
    ctx.set({ currentFileId: null, segments: [], audioSrc: null, audioStoragePath: null });
    selection.setHostSelectedIdx(0, { dispatch: false });
    ctx.editor().armViewRestore('', null);
  };

  return {
    selectedIdxRef,
    selection,
    setSelectedIdx,
    closeFile,
    armOpenSelection: (target) => {
      armedSelection = target;
    },

    async refreshProjects() {
      ctx.setError('');
      try {
        // Start-up's list, when it has arrived, is set at once: the first render shows it.
        const prefetched = takePrefetchedProjects();
        const projects = (prefetched && arrivedPrefetch(prefetched)) ?? (await (prefetched ?? listProjects()));
        ctx.set({ projects });
      } catch (err) {
        const text = failureText(err);
        // Outside the desktop shell there is no command bridge: an empty library, no error.
        if (text.includes("reading 'invoke'")) {
          ctx.set({ projects: [] });
          return;
        }
        ctx.setError(ctx.errorText(err));
      }
    },

    async openFile(fileId) {
      openTicket += 1;
      const ticket = openTicket;
      ctx.setError('');
      const projectId = prefetchOpeningPeaks(ctx.get().current, fileId);
      try {
        const detail = await loadFile(fileId);
        if (ticket !== openTicket) return null;
        if (projectId !== null) {
          await waitForSettlingWaveformPeaks(projectId, fileId, OPENING_PEAKS_WAIT_MS);
          if (ticket !== openTicket) return null;
        }
        // For the editor bench: the reply is in; what follows is the page's own work.
        performance.mark('velto:file-loaded');
        const editor = ctx.editor();
        const segments = editor.normalizeSegments(fillMissingFinalizeMarks(detail.segments), { storedUids: true });
        let view = editor.readFileViewState(fileId);
        let idx = 0;
        const armed = armedSelection?.fileId === fileId ? armedSelection.segmentIdx : null;
        armedSelection = null;
        if (armed !== null && armed >= 0 && armed < segments.length) {
          idx = armed;
          // The restore would otherwise bring back the remembered segment.
          view = { ...(view ?? {}), selectedSegmentUid: segments[idx]!.uid };
        } else if (view?.selectedSegmentUid) {
          const remembered = view.selectedSegmentUid;
          const found = segments.findIndex((s) => s.uid === remembered);
          if (found >= 0) idx = found;
        }
        const duration = detail.duration_sec;
        const current = ctx.get().current;
        if (current && duration !== null && duration > 0) {
          const row = current.files.find((f) => f.id === fileId);
          if (row && row.duration_sec !== duration) {
            ctx.set({
              current: { ...current, files: current.files.map((f) => (f.id === fileId ? { ...f, duration_sec: duration } : f)) },
            });
          }
        }
        selectedIdxRef.current = idx;
        ctx.set({ currentFileId: fileId, segments });
        editor.dispatchPrimarySelection(idx);
        selection.refresh();
        if (view) {
          const playhead = typeof view.playheadSec === 'number' && Number.isFinite(view.playheadSec) ? view.playheadSec : 0;
          logDesktopUi('INFO', `[fvsr] arm file=${fileId} playhead=${playhead.toFixed(2)} nextIdx=${idx}`);
          editor.armViewRestore(fileId, view);
        } else {
          logDesktopUi('INFO', `[fvsr] no-arm file=${fileId} (no saved state)`);
          editor.armViewRestore(fileId, null);
        }
        const audioPath = detail.audio_path ?? null;
        let audioSrc: string | null = null;
        let audioStoragePath: string | null = audioPath;
        if (audioPath) {
          try {
            audioSrc = convertFileSrc(audioPath);
          } catch {
            audioSrc = null;
            audioStoragePath = null;
          }
        }
        ctx.set({ audioSrc, audioStoragePath });
        return segments;
      } catch (err) {
        if (ticket === openTicket) ctx.setError(ctx.errorText(err));
        return null;
      }
    },

    closeProject() {
      ctx.set({ current: null });
      closeFile();
    },

    applyDetail(detail) {
      const editor = ctx.editor();
      // A refreshed detail of the open project (rename, metadata, a save) keeps undo;
      // another project starts a clean history.
      if (ctx.get().current?.id !== detail.id) editor.clearUndoHistory();
      ctx.set({ current: detail });
      editor.onDetailApplied(detail);
    },

    async openAppDataFolder() {
      if (ctx.get().busy) return;
      ctx.setError('');
      try {
        await openAppDataFolderCommand();
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      }
    },
  };
}
