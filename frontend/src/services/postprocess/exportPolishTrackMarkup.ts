// Whether the Word writer will mark a polished line with tracked changes. It
// mirrors the writer, which shows every difference between the segment line
// and the polished line as a revision, so that rejecting every change gives
// the transcript back and accepting every change gives the polish.
export function lineWouldHaveWordTrackMarkup(before: string, after: string): boolean {
  return before !== after;
}
