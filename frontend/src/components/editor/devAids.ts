// Developer aids reachable from the console. Each feature adds its own
// handle here (waveform zoom and scroll profiles, the segment probe).
import { revealSegmentInScrollDOM } from './core/revealSegment';
import { primarySegmentIdx } from './core/selectionField';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { selectSegmentCommand } from './core/selectionCommands';
import { selectionProfileConsole, type SelectionProfileConsole } from '../../services/selection/selectionLatencyProfile';

/** The transcript editor from the console: which row is primary, and jumping to a row. */
export interface SegmentProbeConsole {
  primary(): number;
  lineCount(): number;
  /** Selects row idx, puts the caret at its end and centres it; false without an editor. */
  select(idx: number): boolean;
}

declare global {
  interface Window {
    __veltoSelectionProfile?: SelectionProfileConsole;
    __veltoSegmentProbe?: SegmentProbeConsole;
  }
}

const segmentProbe: SegmentProbeConsole = {
  primary: () => {
    const view = getTranscriptEditorView();
    return view ? primarySegmentIdx(view.state) : -1;
  },
  lineCount: () => getTranscriptEditorView()?.state.doc.lines ?? 0,
  select(idx) {
    const view = getTranscriptEditorView();
    if (!view || idx < 0 || idx >= view.state.doc.lines) return false;
    selectSegmentCommand(view, idx, { scrollIntoView: false, caretPos: view.state.doc.line(idx + 1).to });
    revealSegmentInScrollDOM(view, idx, { y: 'center' });
    view.focus();
    return true;
  },
};

export function installDeveloperAids(): void {
  window.__veltoSelectionProfile = selectionProfileConsole;
  window.__veltoSegmentProbe = segmentProbe;
}
