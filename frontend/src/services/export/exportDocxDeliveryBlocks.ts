// Time blocks of a delivery document: runs of included segments that no
// frozen segment interrupts, and the paragraph counts of a polished export
// per block.
import type { SegmentDto } from '../../ipc/types/project';
import { buildParagraphSpans } from '../postprocess/exportPolishParagraphs';
import { exportPolishLineText } from '../postprocess/exportPolishRevision';
import type { ExportPolishResult } from '../postprocess/exportPolishTypes';

export interface DeliveryTimeBlock {
  startSec: number;
  endSec: number;
  segmentCount: number;
}

type BlockInput = Pick<SegmentDto, 'idx' | 'start_sec' | 'end_sec' | 'text' | 'frozen'>;

/** The snapshot with `idx` set to the position; frozen segments left out unless asked for. */
export function segmentsForDeliveryExport<T extends Pick<SegmentDto, 'idx' | 'frozen'>>(snapshot: readonly T[], keepFrozen = false): T[] {
  const renumbered = snapshot.map((s, i) => ({ ...s, idx: i }));
  return keepFrozen ? renumbered : renumbered.filter((s) => !s.frozen);
}

export function resolveDocxDeliveryTimeBlocks(allSegments: readonly BlockInput[]): DeliveryTimeBlock[] {
  const sorted = [...allSegments].sort((a, b) => a.idx - b.idx);
  const blocks: DeliveryTimeBlock[] = [];
  let cur: BlockInput[] = [];
  const close = () => {
    if (cur.length === 0) return;
    let start = Infinity;
    let end = -Infinity;
    for (const s of cur) {
      for (const t of [s.start_sec, s.end_sec]) {
        if (!Number.isFinite(t)) continue;
        start = Math.min(start, t);
        end = Math.max(end, t);
      }
    }
    if (Number.isFinite(start) && Number.isFinite(end) && end >= start) blocks.push({ startSec: start, endSec: end, segmentCount: cur.length });
    cur = [];
  };
  for (const s of sorted) {
    if (s.frozen) close();
    // A segment counts where it gives the polish a line.
    else if (exportPolishLineText(s.text) !== '') cur.push(s);
  }
  close();
  return blocks;
}

/** The model's breaks plus a forced break after the last line of every block but the last. */
export function mergeExportPolishBreaksWithBlockBoundaries(
  breakAfterLine: readonly number[],
  blocks: readonly DeliveryTimeBlock[],
  lineCount: number,
): number[] {
  const all = new Set<number>(breakAfterLine);
  let end = -1;
  for (let i = 0; i < blocks.length - 1; i += 1) {
    end += blocks[i]!.segmentCount;
    all.add(end);
  }
  return [...all].filter((b) => Number.isInteger(b) && b >= 0 && b <= lineCount - 2).sort((a, b) => a - b);
}

/**
 * Paragraphs per block, each counted in the block of its first line. When the
 * blocks do not cover exactly the lines, or there are no paragraphs, the one
 * count of all paragraphs.
 */
export function resolvePolishParagraphCountsPerBlock(
  paragraphFirstLines: readonly number[],
  blocks: readonly DeliveryTimeBlock[],
  lineCount: number,
): number[] {
  const covered = blocks.reduce((n, b) => n + b.segmentCount, 0);
  if (paragraphFirstLines.length === 0 || covered !== lineCount || blocks.length === 0) return [paragraphFirstLines.length];
  const blockOfLine: number[] = [];
  blocks.forEach((b, k) => {
    for (let i = 0; i < b.segmentCount; i += 1) blockOfLine.push(k);
  });
  const counts = blocks.map(() => 0);
  for (const first of paragraphFirstLines) {
    const k = blockOfLine[first];
    if (k !== undefined) counts[k]! += 1;
  }
  return counts;
}

/**
 * A polish result laid out in the delivery blocks: its paragraphs rebuilt so
 * that none crosses a block boundary (these are the paragraphs the document
 * holds, which the appendix and the edit log count), with each block's
 * paragraph count; unchanged, without counts, when it has no paragraphs or
 * no corrected lines.
 */
export function layOutPolishInBlocks(
  result: ExportPolishResult,
  blocks: readonly DeliveryTimeBlock[],
): { result: ExportPolishResult; paragraphCounts: number[] | null } {
  const lines = result.correctedLines;
  if (result.paragraphs.length === 0 || lines.length === 0) return { result, paragraphCounts: null };
  const spans = buildParagraphSpans(lines, mergeExportPolishBreaksWithBlockBoundaries(result.breakAfterLine, blocks, lines.length));
  return {
    result: { ...result, paragraphs: spans.map((p) => p.text) },
    paragraphCounts: resolvePolishParagraphCountsPerBlock(
      spans.map((p) => p.firstLine),
      blocks,
      lines.length,
    ),
  };
}
