// The row keyboard navigation starts from: the editor's primary, else the host's.
import { effectiveTranscriptPrimaryIdx } from './core/transcriptProjection';

export function resolveListSelectionNavAnchor(fallbackIdx: number): number {
  return effectiveTranscriptPrimaryIdx(fallbackIdx);
}
