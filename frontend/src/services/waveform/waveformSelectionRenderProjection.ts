// Which segments the overlay renders as elements (the selection, capped,
// and the one being dragged) and which the band canvas leaves out; plus the
// band canvas's window, repaint keys and fill rule, and the placement of
// the selected segment's play and loop buttons.
import type { SegmentDto } from '../../ipc/types/project';
import { PLAYHEAD_TOLERANCE_SEC } from './segmentChrome';
import type { WaveformSegmentBandPalette } from './waveformSegmentBands';

export const MAX_DOM_OVERLAY_SPARSE = 32;
export const SEGMENT_BAND_CANVAS_BUFFER_VIEWPORTS = 1.5;

export interface SelectionProjectionInput {
  segmentCount: number;
  selectedIdx: number;
  selectedIndices?: ReadonlySet<number> | null;
  selectionLo?: number | null;
  selectionHi?: number | null;
  selectionCount?: number | null;
  isContiguousSelection?: boolean | null;
  draftIdx?: number | null;
}

export function selectWaveformOverlayInteractiveIndices(i: SelectionProjectionInput): number[] {
  const n = i.segmentCount;
  const out: number[] = [];
  if (n <= 0) return out;
  const seen = new Set<number>();
  const add = (x: number | null | undefined) => {
    if (typeof x !== 'number' || !Number.isInteger(x) || x < 0 || x >= n || seen.has(x)) return;
    seen.add(x);
    out.push(x);
  };
  const rawLo = i.selectionLo ?? i.selectedIdx;
  const rawHi = i.selectionHi ?? i.selectedIdx;
  const lo = Math.max(0, Math.min(rawLo, rawHi, n - 1));
  const hi = Math.min(n - 1, Math.max(rawLo, rawHi));
  const set = i.selectedIndices;
  if (set && set.size > 0) {
    if (set.size <= MAX_DOM_OVERLAY_SPARSE) {
      for (const x of [...set].sort((a, b) => a - b)) add(x);
    } else {
      let min = Infinity;
      let max = -Infinity;
      for (const x of set) {
        if (x < min) min = x;
        if (x > max) max = x;
      }
      add(i.selectedIdx);
      add(min);
      add(max);
      add(lo);
      add(hi);
    }
  }
  const contiguousRange = !!i.isContiguousSelection && (i.selectionCount ?? 0) > 1 && hi > lo;
  if (contiguousRange || !set || set.size === 0) {
    if (hi - lo + 1 <= MAX_DOM_OVERLAY_SPARSE) for (let x = lo; x <= hi; x += 1) add(x);
    else {
      add(i.selectedIdx);
      add(lo);
      add(hi);
    }
  }
  add(i.draftIdx);
  return out;
}

export interface WaveformSelectionRenderProjection {
  overlayInteractiveIndices: number[];
  canvasSkipIndexSet: Set<number>;
  fallbackTargetIdx: number | null;
}

export function overlaySegmentNode(root: ParentNode | null | undefined, idx: number): Element | null {
  return root ? root.querySelector(`[data-segment-idx="${idx}"]`) : null;
}

export function resolveWaveformSelectionRenderProjection(i: SelectionProjectionInput & { overlayRoot?: ParentNode | null; hasElement?: (idx: number) => boolean }): WaveformSelectionRenderProjection {
  const indices = selectWaveformOverlayInteractiveIndices(i);
  const has = i.hasElement ?? ((idx: number) => !!overlaySegmentNode(i.overlayRoot, idx));
  const skip = new Set(indices);
  let fallback: number | null = null;
  if (i.selectedIdx >= 0 && skip.has(i.selectedIdx) && !has(i.selectedIdx)) {
    skip.delete(i.selectedIdx);
    fallback = i.selectedIdx;
  }
  const d = i.draftIdx;
  if (typeof d === 'number' && d >= 0 && !has(d)) {
    skip.delete(d);
    fallback = d;
  }
  return { overlayInteractiveIndices: indices, canvasSkipIndexSet: skip, fallbackTargetIdx: fallback };
}

// ---- band canvas ---------------------------------------------------------------------

export interface SegmentBandCanvasWindow {
  leftPx: number;
  widthPx: number;
  bufferPx: number;
}

export function computeSegmentBandCanvasWindow(i: { scrollLeftPx: number; viewportWidthPx: number; timelineWidthPx: number }): SegmentBandCanvasWindow {
  const vw = Math.max(0, i.viewportWidthPx);
  const bufferPx = SEGMENT_BAND_CANVAS_BUFFER_VIEWPORTS * vw;
  const widthPx = Math.max(1, Math.floor(Math.min(i.timelineWidthPx, vw + 2 * bufferPx)));
  const leftPx = Math.min(Math.max(0, i.scrollLeftPx - bufferPx), Math.max(0, i.timelineWidthPx - widthPx));
  return { leftPx, widthPx, bufferPx };
}

/** Per segment its rounded bounds and low-confidence flag: changes only with the drawing. */
export function waveformBoundsSignature(segments: readonly Pick<SegmentDto, 'start_sec' | 'end_sec' | 'low_confidence'>[]): string {
  const parts = new Array<string>(segments.length);
  for (let k = 0; k < segments.length; k += 1) {
    const s = segments[k]!;
    parts[k] = `${Math.round(s.start_sec * 1000)}\t${Math.round(s.end_sec * 1000)}\t${s.low_confidence ? 1 : 0}`;
  }
  return parts.join('|');
}

export function selectionChromeVersion(primary: number, selectionVersion: number, setSize: number): string {
  return `p:${primary}:${selectionVersion}:${setSize}`;
}

/** The band fill of one segment's state. */
export function segmentBandFillStyle(
  s: Pick<SegmentDto, 'start_sec' | 'end_sec' | 'low_confidence'> & { frozen?: boolean | null },
  selected: boolean,
  playheadSec: number | null | undefined,
  palette: WaveformSegmentBandPalette,
  o: { inSelection?: boolean; multiSelectActive?: boolean } = {},
): string {
  if (s.frozen) return s.low_confidence ? palette.lowConfidence : palette.idle;
  if (o.multiSelectActive && (selected || o.inSelection)) return palette.inSelection;
  if (selected) return palette.selected;
  if (o.inSelection) return palette.inSelection;
  if (s.low_confidence) return palette.lowConfidence;
  const start = Math.min(s.start_sec, s.end_sec);
  if (typeof playheadSec === 'number' && Number.isFinite(playheadSec) && playheadSec > start + PLAYHEAD_TOLERANCE_SEC) return palette.visited;
  return palette.idle;
}

// ---- the selected segment's controls --------------------------------------------------

export const SEGMENT_CONTROL_BUTTON_PX = 28;
export const SEGMENT_CONTROL_GAP_PX = 6;
export const SEGMENT_CONTROLS_PLAY_ONLY_PX = SEGMENT_CONTROL_BUTTON_PX;
export const SEGMENT_CONTROLS_WITH_LOOP_PX = 2 * SEGMENT_CONTROL_BUTTON_PX + SEGMENT_CONTROL_GAP_PX;

export interface SegmentControlsLayout {
  visible: boolean;
  showLoop: boolean;
  leftPx: number;
  widthPx: number;
}

/** The controls sit centred on the visible part of the segment, in timeline px. */
export function resolveSegmentPlaybackControlsOverlayLayout(i: { segmentLeftPx: number; segmentRightPx: number; scrollLeftPx: number; viewportWidthPx: number }): SegmentControlsLayout {
  const L = i.segmentLeftPx;
  const R = Math.max(i.segmentRightPx, L + 2);
  const visL = Math.max(L, i.scrollLeftPx);
  const visR = Math.min(R, i.scrollLeftPx + i.viewportWidthPx);
  if (!(visR > visL)) return { visible: false, showLoop: false, leftPx: 0, widthPx: 0 };
  const showLoop = Math.min(R - L, visR - visL) >= SEGMENT_CONTROLS_WITH_LOOP_PX;
  const width = showLoop ? SEGMENT_CONTROLS_WITH_LOOP_PX : SEGMENT_CONTROLS_PLAY_ONLY_PX;
  const centre = (visL + visR) / 2 - width / 2;
  const left = Math.min(Math.max(centre, visL), Math.max(visL, visR - width));
  return { visible: true, showLoop, leftPx: left, widthPx: width };
}
