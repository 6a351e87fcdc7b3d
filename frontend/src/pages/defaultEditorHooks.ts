// The editing hooks before the editor plugs in: nothing is ever unsaved, no
// view state is kept, and loaded segments are normalised.
import { normalizeSegmentList } from '../services/editor/segmentList';
import { runWaveformPreSwitch } from '../services/playback/nativePlaybackController';
import type { WorkspaceEditorHooks } from './workspaceCore';

export function defaultEditorHooks(): WorkspaceEditorHooks {
  return {
    hasUnsavedEdits: () => false,
    saveSegments: async () => true,
    markSavedBaseline: () => undefined,
    restoreLeftEdits: () => undefined,
    clearSavedBaseline: () => undefined,
    clearUndoHistory: () => undefined,
    readFileViewState: () => null,
    armViewRestore: () => undefined,
    takeViewStateSnapshot: () => null,
    storeFileViewState: () => undefined,
    dispatchPrimarySelection: () => undefined,
    normalizeSegments: (segments, opts) => normalizeSegmentList(segments, opts),
    cancelTranscribe: () => undefined,
    cancelBatchTranscribe: null,
    clearTranscribeHints: () => undefined,
    onDetailApplied: () => undefined,
    beforeOpenFileSwitch: () => runWaveformPreSwitch(),
    resumeAutoSave: () => undefined,
  };
}
