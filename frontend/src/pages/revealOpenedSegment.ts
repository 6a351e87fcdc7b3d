// After a file opened from a search hit, its segment is selected and scrolled
// into view once the editor of that file is mounted.
import { revealSegmentInScrollDOM } from '../components/editor/core/revealSegment';
import { segmentMetaField } from '../components/editor/core/segmentMetaField';
import { dispatchTranscriptEditorSelection, getTranscriptEditorView } from '../components/editor/core/transcriptEditorViewHandle';

const nextFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 16);
  });

/** Waits (at most `maxFrames`) for a view showing the segment `uid` at `idx`; false when none came. */
export async function revealSegmentOnceMounted(idx: number, uid: string, stillWanted: () => boolean, maxFrames = 60): Promise<boolean> {
  for (let i = 0; i < maxFrames; i += 1) {
    await nextFrame();
    if (!stillWanted()) return false;
    const view = getTranscriptEditorView();
    if (!view || view.state.field(segmentMetaField, false)?.[idx]?.uid !== uid) continue;
    dispatchTranscriptEditorSelection(idx, { scrollIntoView: false });
    revealSegmentInScrollDOM(view, idx, { y: 'center' });
    return true;
  }
  return false;
}
