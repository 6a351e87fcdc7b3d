// Whether the open file already holds text that a new run would replace (the
// start dialog says so before it starts).
import type { SegmentDto } from '../../../ipc/types/project';

export function segmentsHaveNonEmptyText(segments: readonly SegmentDto[]): boolean {
  return segments.some((s) => (s.text ?? '').trim() !== '');
}
