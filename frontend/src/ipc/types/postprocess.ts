// Records of the language-model post-processing commands.

/** One segment as stage-B proofreading sends it. */
export interface RefineSegmentItem {
  uid: string;
  startSec: number;
  endSec: number;
  /** As stored, untrimmed. */
  text: string;
}
