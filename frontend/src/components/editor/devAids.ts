// Developer aids reachable from the console: the waveform's zoom and scroll
// profiles, the segment probe and the selection latency profile. The probe
// also carries the transcript helpers the benches drive the editor with.
import { revealSegmentInScrollDOM } from './core/revealSegment';
import { primarySegmentIdx } from './core/selectionField';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { selectSegmentCommand } from './core/selectionCommands';
import { selectionProfileConsole, type SelectionProfileConsole } from '../../services/selection/selectionLatencyProfile';
import { runSegmentProbe, type SegmentProbeResult } from '../../services/waveform/segmentProbe';
import { scrollProfileConsole, zoomProfileConsole, type ScrollProfileConsole, type ZoomProfileConsole } from '../../services/waveform/waveformDevProfiles';

/** `__veltoSegmentProbe(t0, t1)`: the segments in a time window; with the transcript's primary row and a jump to a row. */
export interface SegmentProbeConsole {
  (t0: number, t1: number): SegmentProbeResult;
  primary(): number;
  lineCount(): number;
  /** Selects row idx, puts the caret at its end and centres it; false without an editor. */
  select(idx: number): boolean;
}

declare global {
  interface Window {
    __veltoSelectionProfile?: SelectionProfileConsole;
    __veltoSegmentProbe?: SegmentProbeConsole;
    __veltoScrollProfile?: ScrollProfileConsole;
    __veltoWfProfile?: ZoomProfileConsole;
  }
}

export function installSegmentProbeDevTools(): void {
  const probe = ((t0: number, t1: number) => runSegmentProbe(t0, t1)) as SegmentProbeConsole;
  probe.primary = () => {
    const view = getTranscriptEditorView();
    return view ? primarySegmentIdx(view.state) : -1;
  };
  probe.lineCount = () => getTranscriptEditorView()?.state.doc.lines ?? 0;
  probe.select = (idx) => {
    const view = getTranscriptEditorView();
    if (!view || idx < 0 || idx >= view.state.doc.lines) return false;
    selectSegmentCommand(view, idx, { scrollIntoView: false, caretPos: view.state.doc.line(idx + 1).to });
    revealSegmentInScrollDOM(view, idx, { y: 'center' });
    view.focus();
    return true;
  };
  window.__veltoSegmentProbe = probe;
}

export function installDeveloperAids(): void {
  window.__veltoWfProfile = zoomProfileConsole;
  window.__veltoScrollProfile = scrollProfileConsole;
  installSegmentProbeDevTools();
  window.__veltoSelectionProfile = selectionProfileConsole;
}
