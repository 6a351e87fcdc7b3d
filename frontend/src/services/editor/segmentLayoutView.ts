// The segment list as the editor screen's layout sees it: timings, kinds,
// marks and notes, not the texts. While only texts change (typing, and the
// stage that typing sets) the previous list is given back, so the waveform,
// the toolbars and the screen around the transcript do not render again.
// Readers of this list must not show its texts.
import type { SegmentDto } from '../../ipc/types/project';

function sameLayout(a: SegmentDto, b: SegmentDto): boolean {
  return (
    a.uid === b.uid &&
    a.idx === b.idx &&
    a.start_sec === b.start_sec &&
    a.end_sec === b.end_sec &&
    a.kind === b.kind &&
    a.frozen === b.frozen &&
    a.low_confidence === b.low_confidence &&
    a.confidence === b.confidence &&
    a.annotation === b.annotation &&
    a.detail === b.detail
  );
}

/** One memo per view: the list it was last given, unless the layout changed since. */
export function createSegmentLayoutView(): (list: SegmentDto[]) => SegmentDto[] {
  let last: SegmentDto[] | null = null;
  return (list) => {
    const prev = last;
    if (prev === list) return list;
    if (prev && prev.length === list.length) {
      let same = true;
      for (let i = 0; i < list.length && same; i += 1) same = prev[i] === list[i] || sameLayout(prev[i]!, list[i]!);
      if (same) return prev;
    }
    last = list;
    return list;
  };
}
