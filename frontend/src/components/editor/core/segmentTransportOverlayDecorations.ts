// The per-row play control in the seam between the time gutter and the text.
// Only rows in the viewport get one, and only while there is playback to
// start: a button that does nothing is not shown.
import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { getTranscriptFilterGeneration, isTranscriptSegmentVisible } from './filterLineVisibility';
import { transcriptHoverSegmentField } from './hoverSegmentField';
import { transcriptScopedPlayingField } from './playbackFocusField';
import { primarySegmentIdx, transcriptMultiSelectionField } from './selectionField';
import { CM_SEGMENT_PLAY_ATTR, CM_SEGMENT_PLAY_IDX_ATTR, resolvePlayButtonIdxAtPoint } from './transcriptGutterSegmentIdx';
import { buildTranscriptIcon } from './transcriptIcons';

export interface TranscriptTransportHandlers {
  onToggleSegmentPlay?: (idx: number) => void;
}

export const PLAY_LABEL = '播本语段（至段尾）';
export const PAUSE_LABEL = '暂停语段播放';

class PlayWidget extends WidgetType {
  constructor(
    readonly idx: number,
    readonly active: boolean,
    readonly handlersRef: { current: TranscriptTransportHandlers },
  ) {
    super();
  }
  override eq(o: PlayWidget): boolean {
    return o.idx === this.idx && o.active === this.active;
  }
  override toDOM(): HTMLElement {
    const anchor = document.createElement('span');
    anchor.className = 'cm-transcript-play-anchor';
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.tabIndex = -1;
    btn.className = `cm-transcript-play-button${this.active ? ' is-active' : ''}`;
    const label = this.active ? PAUSE_LABEL : PLAY_LABEL;
    btn.title = label;
    btn.setAttribute('aria-label', label);
    btn.setAttribute(CM_SEGMENT_PLAY_ATTR, '1');
    btn.setAttribute(CM_SEGMENT_PLAY_IDX_ATTR, String(this.idx));
    btn.appendChild(buildTranscriptIcon(this.active ? 'pause' : 'play', 14));
    btn.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
      this.handlersRef.current.onToggleSegmentPlay?.(this.idx);
    });
    anchor.appendChild(btn);
    return anchor;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

function build(view: EditorView, handlersRef: { current: TranscriptTransportHandlers }): DecorationSet {
  if (!handlersRef.current.onToggleSegmentPlay) return Decoration.none;
  const state = view.state;
  const hover = state.field(transcriptHoverSegmentField, false) ?? null;
  const scoped = state.field(transcriptScopedPlayingField, false) ?? false;
  const primary = primarySegmentIdx(state);
  const b = new RangeSetBuilder<Decoration>();
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    let pos = from;
    while (pos <= to) {
      const line = state.doc.lineAt(pos);
      if (line.number > lastLine) {
        lastLine = line.number;
        const idx = line.number - 1;
        if (isTranscriptSegmentVisible(state, idx)) {
          b.add(line.from, line.from, Decoration.line({ class: idx === hover ? 'cm-transcript-line-play-host cm-transcript-line-play-host--forced' : 'cm-transcript-line-play-host' }));
          b.add(line.from, line.from, Decoration.widget({ widget: new PlayWidget(idx, scoped && idx === primary, handlersRef), side: -1 }));
        }
      }
      pos = line.to + 1;
    }
  }
  return b.finish();
}

export function createTranscriptSegmentTransportOverlayExtensions(handlersRef: { current: TranscriptTransportHandlers }) {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(readonly view: EditorView) {
        this.decorations = build(view, handlersRef);
      }
      private playable = !!handlersRef.current.onToggleSegmentPlay;
      update(u: ViewUpdate) {
        const a = u.startState;
        const s = u.state;
        const playable = !!handlersRef.current.onToggleSegmentPlay;
        if (
          playable !== this.playable ||
          u.docChanged ||
          u.viewportChanged ||
          a.field(transcriptHoverSegmentField, false) !== s.field(transcriptHoverSegmentField, false) ||
          a.field(transcriptScopedPlayingField, false) !== s.field(transcriptScopedPlayingField, false) ||
          a.field(transcriptMultiSelectionField, false) !== s.field(transcriptMultiSelectionField, false) ||
          primarySegmentIdx(a) !== primarySegmentIdx(s) ||
          getTranscriptFilterGeneration(a) !== getTranscriptFilterGeneration(s)
        ) {
          this.playable = playable;
          this.decorations = build(u.view, handlersRef);
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
  // Left clicks landing on the gutter above a showing play button still reach it.
  const captureListener = ViewPlugin.fromClass(
    class {
      private readonly onDown = (e: MouseEvent) => {
        if (e.button !== 0 || !handlersRef.current.onToggleSegmentPlay) return;
        const target = e.target instanceof Element ? e.target : null;
        if (target?.closest(`[${CM_SEGMENT_PLAY_ATTR}="1"]`)) return;
        const idx = resolvePlayButtonIdxAtPoint(this.view.dom, e.clientX, e.clientY);
        if (idx === null) return;
        e.preventDefault();
        e.stopPropagation();
        handlersRef.current.onToggleSegmentPlay?.(idx);
      };
      constructor(readonly view: EditorView) {
        view.dom.addEventListener('mousedown', this.onDown, true);
      }
      destroy() {
        this.view.dom.removeEventListener('mousedown', this.onDown, true);
      }
    },
  );
  return [plugin, captureListener];
}
