// The line under the pointer, tracked over gutters and text alike.
import { StateEffect, StateField } from '@codemirror/state';

export const setTranscriptHoverSegmentEffect = StateEffect.define<number | null>();

export const transcriptHoverSegmentField = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    let next = value;
    for (const e of tr.effects) if (e.is(setTranscriptHoverSegmentEffect)) next = e.value;
    if (next !== null && tr.docChanged) next = Math.min(next, tr.newDoc.lines - 1);
    return next;
  },
});
