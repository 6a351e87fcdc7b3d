// The header and footer of a delivery document: the project's session fields
// under the title, the recording's name, the transcriber and the day.
import type { DocxExportMode } from './deliveryExportModeOptions';
import type { DeliveryTimeBlock } from './exportDocxDeliveryBlocks';
import { formatLocalDate } from '../../utils/localDate';

export interface DocxProjectMetadata {
  narrator?: string | null;
  recorded_at?: string | null;
  location?: string | null;
  subject?: string | null;
  transcriber?: string | null;
}

export const DOCX_METADATA_FIELDS: ReadonlyArray<[keyof DocxProjectMetadata, string]> = [
  ['narrator', '讲述人'],
  ['recorded_at', '时间'],
  ['location', '地点'],
  ['subject', '主题'],
  ['transcriber', '转录人'],
];

/** "{label}：{value}" for every filled field, in the fixed order. */
export function docxMetadataLines(meta: DocxProjectMetadata | null | undefined): string[] {
  if (!meta) return [];
  const out: string[] = [];
  for (const [key, label] of DOCX_METADATA_FIELDS) {
    const v = (meta[key] ?? '').trim();
    if (v !== '') out.push(`${label}：${v}`);
  }
  return out;
}

export function buildDocxExportMetaLine(meta: DocxProjectMetadata | null | undefined, include: boolean): string {
  return include ? docxMetadataLines(meta).join('\n') : '';
}

export function hasRecordedProjectMetadata(meta: DocxProjectMetadata | null | undefined): boolean {
  return docxMetadataLines(meta).length > 0;
}

/** "{display} ({stored})" when both exist and differ; else whichever exists. */
export function formatRecordingFileNameForExport(displayName: string, audioPath: string | null | undefined): string {
  const display = displayName.trim();
  const stored = (audioPath ?? '').split(/[\\/]/).filter((p) => p !== '').pop() ?? '';
  if (display !== '' && stored !== '' && display !== stored) return `${display} (${stored})`;
  return display !== '' ? display : stored;
}

export interface DocxTimeBlockDto {
  startSec: number;
  endSec: number;
  unitCount: number;
}

export interface DocxLayoutOptions {
  deliveryTimeBlocks: DocxTimeBlockDto[] | null;
  recordingFileName: string;
  footerTranscriberName: string | null;
  footerTranscribedAt: string;
}

export function buildDocxExportLayoutOptions(input: {
  mode: DocxExportMode;
  blocks: readonly DeliveryTimeBlock[];
  /** Per-block paragraph counts of a polished export, else null. */
  paragraphCounts: readonly number[] | null;
  recordingFileName: string;
  metadata: DocxProjectMetadata | null | undefined;
  includeProjectMetadata: boolean;
  now: Date;
}): DocxLayoutOptions {
  let deliveryTimeBlocks: DocxTimeBlockDto[] | null = null;
  if (input.mode !== 'verbatim' && input.blocks.length > 0) {
    const counts = input.paragraphCounts ?? input.blocks.map((b) => b.segmentCount);
    if (counts.length === input.blocks.length) {
      deliveryTimeBlocks = input.blocks.map((b, i) => ({ startSec: b.startSec, endSec: b.endSec, unitCount: counts[i]! }));
    }
  }
  const transcriber = (input.metadata?.transcriber ?? '').trim();
  return {
    deliveryTimeBlocks,
    recordingFileName: input.recordingFileName,
    // The cover already names the transcriber when the session fields are included.
    footerTranscriberName: input.includeProjectMetadata && transcriber !== '' ? null : transcriber,
    footerTranscribedAt: formatLocalDate(input.now),
  };
}
