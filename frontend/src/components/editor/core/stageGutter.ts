// The right gutter: the working stage chip of each row and its note button,
// or the button's room kept empty so the chip never moves.
import { EditorView, gutter, GutterMarker, type BlockInfo, type ViewUpdate } from '@codemirror/view';
import type { SegmentTextStage } from '../../../ipc/types/project';
import { normalizeSegmentTextStage, resolveSegmentStageLabels } from '../../../services/editor/segmentTextStage';
import { transcriptHoverSegmentField } from './hoverSegmentField';
import { handleTranscriptMetaGutterMousedown, metaGutterChanged, type GutterSelectOptions } from './metaGutter';
import { segmentMetaField } from './segmentMetaField';
import { primarySegmentIdx } from './selectionField';
import { isTranscriptSegmentVisible } from './filterLineVisibility';
import { CM_SEGMENT_ANNOTATION_ATTR, CM_SEGMENT_IDX_ATTR, resolveTranscriptGutterSegmentIdx } from './transcriptGutterSegmentIdx';
import { buildTranscriptIcon } from './transcriptIcons';

export const SEGMENT_NOTE_BUTTON_LABEL = '查看并编辑备注';

export class TranscriptStageMarker extends GutterMarker {
  override elementClass: string;
  constructor(
    readonly idx: number,
    readonly stage: SegmentTextStage,
    readonly finalizeVia: string | null,
    readonly hasNote: boolean,
    readonly emphasis: boolean,
    readonly frozen = false,
  ) {
    super();
    // The gutter cell of a frozen row carries the row's hatch.
    this.elementClass = frozen ? 'cm-transcript-stage-cell is-frozen' : 'cm-transcript-stage-cell';
  }
  override eq(o: GutterMarker): boolean {
    return (
      o instanceof TranscriptStageMarker &&
      o.idx === this.idx &&
      o.frozen === this.frozen &&
      o.stage === this.stage &&
      o.finalizeVia === this.finalizeVia &&
      o.hasNote === this.hasNote &&
      o.emphasis === this.emphasis
    );
  }
  override toDOM(): Node {
    const labels = resolveSegmentStageLabels(this.stage, this.finalizeVia);
    const el = document.createElement('div');
    // Without a note the marker's own padding keeps the button's place: one element fewer per row.
    el.className = `cm-transcript-stage-marker${this.emphasis ? ' is-emphasis' : ''}${this.hasNote ? '' : ' is-noteless'}`;
    if (this.idx >= 0) el.setAttribute(CM_SEGMENT_IDX_ATTR, String(this.idx));
    const chip = document.createElement('span');
    chip.className = `cm-transcript-stage-chip seg-row-stage-chip--${this.stage}`;
    chip.title = labels.tooltip;
    // The label is the chip's text itself: in the chip's flex row it lays out as a span would.
    chip.append(buildTranscriptIcon(this.stage, 12), labels.category);
    el.appendChild(chip);
    if (this.hasNote) {
      const note = document.createElement('button');
      note.type = 'button';
      note.className = 'cm-transcript-note-button';
      note.title = SEGMENT_NOTE_BUTTON_LABEL;
      note.setAttribute('aria-label', SEGMENT_NOTE_BUTTON_LABEL);
      note.setAttribute(CM_SEGMENT_ANNOTATION_ATTR, '1');
      note.appendChild(buildTranscriptIcon('note', 14));
      el.appendChild(note);
    }
    return el;
  }
}

export function buildTranscriptStageMarker(view: EditorView, idx: number): TranscriptStageMarker | null {
  const state = view.state;
  const m = state.field(segmentMetaField, false)?.[idx];
  if (!m || m.stage === null || !isTranscriptSegmentVisible(state, idx)) return null;
  const emphasis = idx === primarySegmentIdx(state) || idx === state.field(transcriptHoverSegmentField, false);
  return new TranscriptStageMarker(idx, normalizeSegmentTextStage(m.stage), m.finalizeVia, m.hasAnnotation, emphasis, m.frozen);
}

const spacer = new TranscriptStageMarker(-1, 'auto_transcribe', null, false, false);

export interface StageGutterOptions extends GutterSelectOptions {
  onOpenSegmentAnnotationDialog?: (idx: number) => void;
}

export function handleTranscriptStageGutterMousedown(view: EditorView, line: BlockInfo, event: MouseEvent, opts: StageGutterOptions): boolean {
  const target = event.target instanceof Element ? event.target : null;
  if (event.button === 0 && target?.closest(`[${CM_SEGMENT_ANNOTATION_ATTR}="1"]`)) {
    event.preventDefault();
    event.stopPropagation();
    if (!opts.isBusy?.()) opts.onOpenSegmentAnnotationDialog?.(resolveTranscriptGutterSegmentIdx(view.state, line.from, event));
    return true;
  }
  return handleTranscriptMetaGutterMousedown(view, line, event, opts);
}

export function transcriptStageGutterExtensions(opts: StageGutterOptions) {
  return [
    gutter({
      class: 'cm-transcript-stage-gutter',
      side: 'after',
      lineMarker: (view, line) => buildTranscriptStageMarker(view, view.state.doc.lineAt(line.from).number - 1),
      lineMarkerChange: (u: ViewUpdate) =>
        metaGutterChanged(u) || u.startState.field(transcriptHoverSegmentField, false) !== u.state.field(transcriptHoverSegmentField, false),
      initialSpacer: () => spacer,
      domEventHandlers: {
        mousedown: (view, line, event) => handleTranscriptStageGutterMousedown(view, line, event as MouseEvent, opts),
      },
    }),
  ];
}
