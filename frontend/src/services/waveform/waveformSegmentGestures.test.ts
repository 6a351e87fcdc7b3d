import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { placeholderSegmentIndices } from './waveformSegmentPackable';
import { computeSegmentLassoOutcome } from '../selection/segmentSelection';
import { finalizeEditDragBounds, resolveCreateOverlapPolicy, resolveOverlayPointerUpIntent } from './waveformSegmentDragSession';
import { expandSegmentHitGeometry, hitSegmentEdgeFromLocalPx, resolveSegmentEdgeHitPx, resolveSegmentIndexAtWaveformPointer } from './waveformSegmentHitGeometry';
import { resolveSegmentPlaybackControlsOverlayLayout, resolveWaveformSelectionRenderProjection } from './waveformSelectionRenderProjection';

const seg = (start_sec: number, end_sec: number, extra: Partial<SegmentDto> = {}): SegmentDto =>
  ({ uid: `u${start_sec}`, idx: 0, start_sec, end_sec, text: '', confidence: null, low_confidence: false, detail: null, kind: 'speech', annotation: null, frozen: false, ...extra }) as SegmentDto;

describe('hit zones', () => {
  it('a 6 px band: 2 px grips and a 24 px zone centred on it', () => {
    expect(resolveSegmentEdgeHitPx(6)).toBe(2);
    expect(resolveSegmentEdgeHitPx(40)).toBe(8);
    expect(expandSegmentHitGeometry({ leftPx: 100, widthPx: 6, timelineWidthPx: 1000 })).toEqual({ leftPx: 91, widthPx: 24 });
    expect(hitSegmentEdgeFromLocalPx(2, 24, 2)).toBe('resize-start');
    expect(hitSegmentEdgeFromLocalPx(12, 24, 2)).toBe('move');
    expect(hitSegmentEdgeFromLocalPx(22, 24, 2)).toBe('resize-end');
  });

  it('two touching narrow bands: the zones meet at the shared edge', () => {
    const a = expandSegmentHitGeometry({ leftPx: 100, widthPx: 6, timelineWidthPx: 1000, nextLeftPx: 106 });
    const b = expandSegmentHitGeometry({ leftPx: 106, widthPx: 6, timelineWidthPx: 1000, prevRightPx: 106 });
    expect(a.leftPx + a.widthPx).toBe(106);
    expect(b.leftPx).toBe(106);
    // A neighbour's gap midpoint closer than the half zone limits it.
    expect(expandSegmentHitGeometry({ leftPx: 100, widthPx: 6, timelineWidthPx: 1000, prevRightPx: 96 })).toEqual({ leftPx: 98, widthPx: 17 });
  });

  it('overlapping bands: the primary wins, else the highest index; a whole-track placeholder cannot be hit', () => {
    const segments = [seg(0, 95, { kind: null as never }), seg(10, 20), seg(15, 25)];
    const at = (timeSec: number, primaryIdx: number) =>
      resolveSegmentIndexAtWaveformPointer({ segments, timeSec, localY: 5, layoutHeightPx: 100, durationSec: 100, timelineWidthPx: 1000, primaryIdx });
    expect(at(17, -1)).toBe(2);
    expect(at(17, 1)).toBe(1);
    expect(at(50, -1)).toBe(-1);
    expect(resolveSegmentIndexAtWaveformPointer({ segments, timeSec: 17, localY: 150, layoutHeightPx: 100, durationSec: 100, timelineWidthPx: 1000, primaryIdx: -1 })).toBe(-1);
  });
});

describe('drag editing', () => {
  const ctx = (segments: SegmentDto[]) => ({ segments, durationSec: 100, timelineWidthPx: 800, playheadSec: null, excludeIdx: null });

  it('resize-end of [10,12] to 14.2 eats [13,14] and pushes [14.1,16] to [14.2,16]', () => {
    const segments = [seg(10, 12), seg(13, 14), seg(14.1, 16)];
    const r = finalizeEditDragBounds('resize-end', 0, { startSec: 10, endSec: 14.2 }, { ...ctx(segments), timelineWidthPx: 100_000 }, true);
    expect(r).toEqual({ startSec: 10, endSec: 14.2, patches: [{ idx: 2, startSec: 14.2, endSec: 16 }], deleteIndices: [1] });
  });

  it('snaps an edge 0.9 s from a start at 8 px = 1 s, not with Alt', () => {
    const segments = [seg(10, 12), seg(20, 25)];
    expect(finalizeEditDragBounds('resize-end', 0, { startSec: 10, endSec: 19.1 }, ctx(segments), true)?.endSec).toBe(20);
    expect(finalizeEditDragBounds('resize-end', 0, { startSec: 10, endSec: 19.1 }, ctx(segments), false)?.endSec).toBe(19.1);
  });

  it('a move into a neighbour shortens; one that leaves under 50 ms fails', () => {
    const segments = [seg(10, 12), seg(13, 20)];
    expect(finalizeEditDragBounds('move', 0, { startSec: 12, endSec: 14 }, ctx(segments), false)).toMatchObject({ startSec: 12, endSec: 13 });
    expect(finalizeEditDragBounds('move', 0, { startSec: 12.97, endSec: 14.97 }, ctx(segments), false)).toBeNull();
  });

  it('a release: unmoved selects; unchanged bounds select; otherwise commits with patches', () => {
    const same = { startSec: 10, endSec: 12, patches: [], deleteIndices: [] };
    expect(resolveOverlayPointerUpIntent({ segmentIdx: 0, moved: false, anchorTimeSec: 11, initialStartSec: 10, initialEndSec: 12, result: same }).kind).toBe('select-segment');
    expect(resolveOverlayPointerUpIntent({ segmentIdx: 0, moved: true, anchorTimeSec: 11, initialStartSec: 10, initialEndSec: 12.0004, result: same }).kind).toBe('select-segment');
    expect(resolveOverlayPointerUpIntent({ segmentIdx: 0, moved: true, anchorTimeSec: 11, initialStartSec: 10, initialEndSec: 12, result: { ...same, endSec: 13 } })).toEqual({
      kind: 'commit-bounds',
      segmentIdx: 0,
      startSec: 10,
      endSec: 13,
    });
    expect([resolveCreateOverlapPolicy({ altKey: true, shiftKey: true, toggleKey: false }), resolveCreateOverlapPolicy({ altKey: false, shiftKey: true, toggleKey: false }), resolveCreateOverlapPolicy({ altKey: true, shiftKey: false, toggleKey: false })]).toEqual(['reject', 'allow', 'trim']);
  });

  it('lasso over [3, 7] hits what it overlaps, not what it touches', () => {
    const segments = [seg(1, 3), seg(3, 4), seg(6.9, 8)];
    const o = computeSegmentLassoOutcome(segments, 7, 3, 10, new Set([0]));
    expect([...o.indices].sort()).toEqual([0, 1, 2]);
    expect(o).toMatchObject({ hitCount: 2, mode: 'select', primaryIdx: 1 });
    expect(computeSegmentLassoOutcome(segments, 4.2, 6.5, 10, new Set()).mode).toBe('create');
  });
});

describe('whole-track placeholders', () => {
  it.each([
    ['none without a known duration', [seg(0, 95, { kind: null as never }), seg(10, 20)], 0, []],
    ['a segment spanning the track', [seg(0, 95, { kind: null as never }), seg(10, 20)], 100, [0]],
    ['not at a longer duration', [seg(0, 95, { kind: null as never }), seg(10, 20)], 200, []],
    ['a marked placeholder at any known duration', [seg(10, 20), seg(0, 5, { kind: 'placeholder' })], 300, [1]],
    ['speech never', [seg(0, 99), seg(10, 20)], 100, []],
  ])('%s', (_l, segments, duration, indices) => {
    expect(placeholderSegmentIndices(segments as SegmentDto[], duration)).toEqual(indices);
  });
});

describe('overlay elements and controls', () => {
  it('200 contiguous selected segments render 3 elements; the primary without an element is painted by the canvas', () => {
    const set = new Set(Array.from({ length: 200 }, (_, i) => i + 10));
    const p = resolveWaveformSelectionRenderProjection({
      segmentCount: 500,
      selectedIdx: 50,
      selectedIndices: set,
      selectionLo: 10,
      selectionHi: 209,
      selectionCount: 200,
      isContiguousSelection: true,
      hasElement: (i) => i !== 50,
    });
    expect(p.overlayInteractiveIndices).toEqual([50, 10, 209]);
    expect([...p.canvasSkipIndexSet]).toEqual([10, 209]);
    expect(p.fallbackTargetIdx).toBe(50);
  });

  it('a 50 px visible part shows only play; 62 px shows loop and play', () => {
    expect(resolveSegmentPlaybackControlsOverlayLayout({ segmentLeftPx: 100, segmentRightPx: 150, scrollLeftPx: 0, viewportWidthPx: 1000 })).toEqual({ visible: true, showLoop: false, leftPx: 111, widthPx: 28 });
    expect(resolveSegmentPlaybackControlsOverlayLayout({ segmentLeftPx: 100, segmentRightPx: 162, scrollLeftPx: 0, viewportWidthPx: 1000 })).toMatchObject({ showLoop: true, widthPx: 62, leftPx: 100 });
    expect(resolveSegmentPlaybackControlsOverlayLayout({ segmentLeftPx: 100, segmentRightPx: 162, scrollLeftPx: 500, viewportWidthPx: 1000 }).visible).toBe(false);
  });
});
