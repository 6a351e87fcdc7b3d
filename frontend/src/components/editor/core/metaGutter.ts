// The left gutter: each row's number and start time, with the selection kind
// of the row in its class.
import { EditorView, gutter, GutterMarker, type BlockInfo, type ViewUpdate } from '@codemirror/view';
import { formatTranscriptTimestamp } from '../../../utils/formatMediaTime';
import { getTranscriptFilterGeneration, isTranscriptSegmentVisible } from './filterLineVisibility';
import { transcriptPlaybackFocusField } from './playbackFocusField';
import { segmentMetaField } from './segmentMetaField';
import { getTranscriptMultiSelection, primarySegmentIdx, transcriptMultiSelectionField } from './selectionField';
import { applyEditorContextMenuSelection, selectSegmentCommand } from './selectionCommands';
import { CM_SEGMENT_IDX_ATTR, resolveTranscriptGutterSegmentIdx } from './transcriptGutterSegmentIdx';

export { formatTranscriptTimestamp } from '../../../utils/formatMediaTime';

export type SelectSegmentFromEditor = (idx: number, opts: { shiftKey: boolean; toggle: boolean }) => void;

export class TranscriptMetaMarker extends GutterMarker {
  override elementClass: string;
  constructor(
    readonly idx: number,
    readonly startSec: number,
    readonly kindClass: string,
  ) {
    super();
    this.elementClass = `cm-transcript-meta-cell ${kindClass}`.trim();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof TranscriptMetaMarker && other.idx === this.idx && other.startSec === this.startSec && other.kindClass === this.kindClass;
  }
  override toDOM(): Node {
    const el = document.createElement('div');
    el.className = `cm-transcript-meta-marker ${this.kindClass}`.trim();
    if (this.idx >= 0) el.setAttribute(CM_SEGMENT_IDX_ATTR, String(this.idx));
    const num = document.createElement('span');
    num.className = 'cm-transcript-meta-num';
    const numText = `${this.idx + 1}.`;
    const timeText = formatTranscriptTimestamp(this.startSec);
    num.textContent = numText;
    el.title = `${numText} ${timeText}`;
    // The time is the marker's own text after the number: a second item of its column, as a span would be.
    el.append(num, timeText);
    return el;
  }
}

export function buildTranscriptMetaMarker(view: EditorView, idx: number): TranscriptMetaMarker | null {
  const state = view.state;
  const m = state.field(segmentMetaField, false)?.[idx];
  if (!m || !isTranscriptSegmentVisible(state, idx)) return null;
  const primary = primarySegmentIdx(state);
  const playback = state.field(transcriptPlaybackFocusField, false) ?? null;
  const parts: string[] = [];
  if (idx === primary) parts.push(playback === idx ? 'is-primary is-playback' : 'is-primary');
  else if (getTranscriptMultiSelection(state).selectedSet.has(idx)) parts.push('is-in-selection');
  else if (playback === idx) parts.push('is-playback');
  if (m.frozen) parts.push('is-frozen');
  return new TranscriptMetaMarker(idx, m.startSec, parts.join(' '));
}

const spacer = new TranscriptMetaMarker(0, 0, 'is-spacer');

export function metaGutterChanged(u: ViewUpdate): boolean {
  const a = u.startState;
  const b = u.state;
  return (
    a.doc.lines !== b.doc.lines ||
    a.field(segmentMetaField, false) !== b.field(segmentMetaField, false) ||
    a.field(transcriptMultiSelectionField, false) !== b.field(transcriptMultiSelectionField, false) ||
    primarySegmentIdx(a) !== primarySegmentIdx(b) ||
    getTranscriptFilterGeneration(a) !== getTranscriptFilterGeneration(b) ||
    a.field(transcriptPlaybackFocusField, false) !== b.field(transcriptPlaybackFocusField, false)
  );
}

export interface GutterSelectOptions {
  onSelectSegment?: SelectSegmentFromEditor;
  isBusy?: () => boolean;
}

export function handleTranscriptMetaGutterMousedown(view: EditorView, line: BlockInfo, event: MouseEvent, opts: GutterSelectOptions): boolean {
  if (opts.isBusy?.()) {
    event.preventDefault();
    return true;
  }
  const idx = resolveTranscriptGutterSegmentIdx(view.state, line.from, event);
  event.preventDefault();
  if (event.button !== 0) {
    applyEditorContextMenuSelection(view, idx);
    return true;
  }
  const toggle = event.ctrlKey || event.metaKey;
  const shiftKey = event.shiftKey;
  if (shiftKey || toggle || primarySegmentIdx(view.state) !== idx) selectSegmentCommand(view, idx, { shiftKey, toggle, scrollIntoView: false });
  opts.onSelectSegment?.(idx, { toggle, shiftKey });
  return true;
}

export function transcriptMetaGutterExtensions(opts: GutterSelectOptions) {
  return [
    gutter({
      class: 'cm-transcript-meta-gutter',
      lineMarker: (view, line) => buildTranscriptMetaMarker(view, view.state.doc.lineAt(line.from).number - 1),
      lineMarkerChange: metaGutterChanged,
      initialSpacer: () => spacer,
      domEventHandlers: {
        mousedown: (view, line, event) => handleTranscriptMetaGutterMousedown(view, line, event as MouseEvent, opts),
      },
    }),
  ];
}
