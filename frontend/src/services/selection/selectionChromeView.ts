// The selection as the waveform draws it: the editor's projection whenever
// it has a usable primary, otherwise the host's own selection fields.

export interface WaveformSelectionChromeView {
  selectedIdx: number;
  selectedIndices: ReadonlySet<number>;
  selectionLo: number;
  selectionHi: number;
  selectionCount: number;
  isContiguousSelection: boolean;
}

export interface WaveformSelectionChromeInput {
  projection: { primaryIdx: number; selectedSet: ReadonlySet<number> };
  segmentCount?: number;
  selectedIdx: number;
  selectedIndices?: ReadonlySet<number> | null;
  selectionLo?: number | null;
  selectionHi?: number | null;
  selectionCount?: number | null;
  isContiguousSelection?: boolean | null;
}

export function resolveWaveformSelectionChromeView(i: WaveformSelectionChromeInput): WaveformSelectionChromeView {
  const p = i.projection;
  if (p.primaryIdx >= 0 && p.selectedSet.size > 0 && (i.segmentCount === undefined || p.primaryIdx < i.segmentCount)) {
    let lo = Infinity;
    let hi = -Infinity;
    for (const x of p.selectedSet) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    return { selectedIdx: p.primaryIdx, selectedIndices: p.selectedSet, selectionLo: lo, selectionHi: hi, selectionCount: p.selectedSet.size, isContiguousSelection: p.selectedSet.size === hi - lo + 1 };
  }
  const set = i.selectedIndices ?? new Set<number>(i.selectedIdx >= 0 ? [i.selectedIdx] : []);
  const count = i.selectionCount ?? (i.selectedIndices ? i.selectedIndices.size : i.selectedIdx >= 0 ? 1 : 0);
  return {
    selectedIdx: i.selectedIdx,
    selectedIndices: set,
    selectionLo: i.selectionLo ?? i.selectedIdx,
    selectionHi: i.selectionHi ?? i.selectedIdx,
    selectionCount: count,
    isContiguousSelection: i.isContiguousSelection ?? false,
  };
}
