// Playback state mirrored into the editor: the line the audio is in, whether
// the primary segment plays in segment playback, and whether loop is armed.
import { StateEffect, StateField } from '@codemirror/state';

export const setTranscriptPlaybackFocusEffect = StateEffect.define<number | null>();
export const setTranscriptScopedPlayingEffect = StateEffect.define<boolean>();
export const setTranscriptSegmentLoopEffect = StateEffect.define<boolean>();

export const transcriptPlaybackFocusField = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    let next = value;
    for (const e of tr.effects) if (e.is(setTranscriptPlaybackFocusEffect)) next = e.value;
    if (next !== null && tr.docChanged) next = Math.min(next, tr.newDoc.lines - 1);
    return next;
  },
});

export const transcriptScopedPlayingField = StateField.define<boolean>({
  create: () => false,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTranscriptScopedPlayingEffect)) return e.value;
    return value;
  },
});

export const transcriptSegmentLoopField = StateField.define<boolean>({
  create: () => false,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTranscriptSegmentLoopEffect)) return e.value;
    return value;
  },
});

export const transcriptPlaybackFocusExtensions = [transcriptPlaybackFocusField];
export const transcriptScopedPlayingExtensions = [transcriptScopedPlayingField];
export const transcriptSegmentLoopExtensions = [transcriptSegmentLoopField];
