// The rows of a write-back preview: number, time, a box to include the row,
// and the change with its highlights; clicking a row focuses that segment.
import type { ComponentProps, ReactNode } from 'react';
import { FloatingPanelSegmentList, FloatingPanelSegmentRow } from '../ui/dialogPieces';
import { ChangeText } from './ChangeText';

type ChangeTextProps = ComponentProps<typeof ChangeText>;

export interface PreviewChangeRow extends Omit<ChangeTextProps, 'focused'> {
  segmentIdx: number;
  segmentNumber: number;
  timeLabel: string;
  /** Shown above the change (stage B's evidence). */
  note?: ReactNode;
}

export function PreviewChangeList(p: {
  rows: readonly PreviewChangeRow[];
  focusedIdx: number | null;
  selected: ReadonlySet<number>;
  disabled: boolean;
  onFocus: (idx: number) => void;
  onToggle: (idx: number) => void;
}) {
  return (
    <FloatingPanelSegmentList count={p.rows.length}>
      {p.rows.map((c) => {
        const focused = p.focusedIdx === c.segmentIdx;
        return (
          <FloatingPanelSegmentRow
            key={c.segmentIdx}
            number={c.segmentNumber}
            timeLabel={c.timeLabel}
            active={focused}
            wrap={focused}
            onClick={() => p.onFocus(c.segmentIdx)}
            trailing={
              <input
                type="checkbox"
                aria-label={`包含语段 ${c.segmentNumber}`}
                checked={p.selected.has(c.segmentIdx)}
                disabled={p.disabled}
                onClick={(e) => e.stopPropagation()}
                onChange={() => p.onToggle(c.segmentIdx)}
              />
            }
            body={
              <>
                {c.note}
                <ChangeText
                  beforeText={c.beforeText}
                  afterText={c.afterText}
                  beforeHighlights={c.beforeHighlights}
                  afterHighlights={c.afterHighlights}
                  focused={focused}
                />
              </>
            }
          />
        );
      })}
    </FloatingPanelSegmentList>
  );
}
