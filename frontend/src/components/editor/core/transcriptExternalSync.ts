// How far the editor has drifted from the host's segment list.
import type { EditorState } from '@codemirror/state';
import type { SegmentDto } from '../../../ipc/types/project';
import { readLineText } from './buildTranscriptEditorState';
import { segmentDtoToMeta, segmentMetaField } from './segmentMetaField';
import { transcriptSegmentCount } from './selectionField';

export interface TranscriptDrift {
  length: boolean;
  text: boolean;
  meta: boolean;
}

const TIME_TOLERANCE_SEC = 0.0005;

export function computeTranscriptDrift(state: EditorState, segments: readonly SegmentDto[]): TranscriptDrift {
  const count = transcriptSegmentCount(state);
  if (count !== segments.length) return { length: true, text: true, meta: true };
  const meta = state.field(segmentMetaField, false) ?? [];
  let text = false;
  let metaDrift = false;
  for (let i = 0; i < segments.length; i += 1) {
    const s = segments[i]!;
    if (!text && readLineText(state, i) !== (s.text ?? '')) text = true;
    if (!metaDrift) {
      const m = meta[i];
      const want = segmentDtoToMeta(s, i);
      if (
        !m ||
        Math.abs(m.startSec - want.startSec) > TIME_TOLERANCE_SEC ||
        Math.abs(m.endSec - want.endSec) > TIME_TOLERANCE_SEC ||
        m.stage !== want.stage ||
        m.finalizeVia !== want.finalizeVia ||
        m.uid !== want.uid ||
        m.frozen !== want.frozen ||
        m.hasAnnotation !== want.hasAnnotation
      ) {
        metaDrift = true;
      }
    }
    if (text && metaDrift) break;
  }
  return { length: false, text, meta: metaDrift };
}
