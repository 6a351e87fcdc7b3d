// The plan of a delivery Word export, decided before anything is written:
// the header line, the appendix, the polish fields and the edit-log record.
import { paragraphFirstLines, paragraphsHoldLines, paragraphsMismatchText } from '../postprocess/exportPolishParagraphs';
import type { ExportPolishResult } from '../postprocess/exportPolishTypes';
import {
  buildExportPolishEditLogDetail,
  buildExportPolishRevisionLines,
  EXPORT_POLISH_LINE_SEPARATOR,
  fingerprintExportPolishSegments,
  type ExportPolishEditLogDetail,
  type ExportPolishLineSegment,
} from '../postprocess/exportPolishRevision';
import { exportWantsLlmPolish, type DocxExportMode } from './deliveryExportModeOptions';
import { buildDocxExportMetaLine, type DocxProjectMetadata } from './exportDocxLayoutOptions';

export interface DeliveryDocxExportRequest {
  mode: DocxExportMode;
  includeRevisionAppendix: boolean;
  includeProjectMetadata?: boolean;
  llmPolish?: boolean;
  polishResult: ExportPolishResult | null;
}

export interface DocxPlanOptions {
  exportMetaLine: string;
  appendixLines: string[];
  polishedParagraphs?: string[];
  polishBeforeJoined?: string;
  /** The same lines as a list: a line's own characters never cut it. */
  polishBeforeLines?: string[];
  polishCorrectedLines?: string[];
  polishTrackChanges?: boolean;
  polishTrackAuthor?: string;
}

export type DeliveryDocxExportPlan =
  | { ok: false; error: string }
  | {
      ok: true;
      docxOptions: DocxPlanOptions;
      recordEditLog: { kind: 'none' } | { kind: 'export_llm_polish'; detail: ExportPolishEditLogDetail };
    };

/** The result when it was made from these segment lines and its paragraphs hold exactly its lines. */
export function resolveExportPolishForDelivery(
  segmentLines: readonly string[],
  result: ExportPolishResult,
): { ok: true; result: ExportPolishResult } | { ok: false; error: string } {
  if (result.segmentsFingerprint !== fingerprintExportPolishSegments(segmentLines)) {
    return { ok: false, error: '润色结果与当前语段不一致（语段已变化），请重试导出。' };
  }
  if (!paragraphsHoldLines(result.correctedLines, result.paragraphs)) {
    return { ok: false, error: paragraphsMismatchText(result.paragraphs.length, result.correctedLines.length) };
  }
  return { ok: true, result };
}

export interface DeliveryPlanInput {
  request: DeliveryDocxExportRequest;
  metadata: DocxProjectMetadata | null;
  fileId: string | null;
  /** Lines of the revision appendix from the edit log (empty when not asked). */
  appendixLines: readonly string[];
  /** The included segments' line texts, empty ones left out (`exportPolishSegmentSources`). */
  segmentLines: readonly string[];
  /** The segment of each line, for the edit-log record. */
  lineSegments: readonly ExportPolishLineSegment[];
  /** Why polish cannot run now, or null. */
  polishBlockReason: string | null;
  /** The stored language model's name, the author of tracked changes in the clean layout. */
  modelName: string;
}

export function planDeliveryDocxExport(input: DeliveryPlanInput): DeliveryDocxExportPlan {
  const { request } = input;
  const wantsPolish = exportWantsLlmPolish(request.mode, request.llmPolish === true);
  const appendix = request.includeRevisionAppendix ? [...input.appendixLines] : [];
  if (request.mode === 'clean' && !wantsPolish) return { ok: false, error: '干净稿导出须走大模型润色。' };
  let polish: ExportPolishResult | null = null;
  if (wantsPolish) {
    if (input.polishBlockReason) return { ok: false, error: input.polishBlockReason.trim() || '大模型润色不可用。' };
    if (!request.polishResult) return { ok: false, error: '缺少润色结果，请重试导出。' };
    const checked = resolveExportPolishForDelivery(input.segmentLines, request.polishResult);
    if (!checked.ok) return checked;
    polish = checked.result;
  }
  const paragraphs = polish?.paragraphs ?? [];
  if (request.includeRevisionAppendix && paragraphs.length > 0) {
    if (appendix.length > 0) appendix.push('');
    const firstLines = polish ? paragraphFirstLines(polish.correctedLines, paragraphs) : null;
    appendix.push('— 本次导出大模型润色 —', ...buildExportPolishRevisionLines(input.segmentLines, paragraphs, firstLines));
  }
  const options: DocxPlanOptions = {
    exportMetaLine: buildDocxExportMetaLine(input.metadata, request.includeProjectMetadata === true),
    appendixLines: appendix,
  };
  if (polish && paragraphs.length > 0) {
    options.polishedParagraphs = paragraphs;
    options.polishBeforeJoined = input.segmentLines.join(EXPORT_POLISH_LINE_SEPARATOR);
    options.polishBeforeLines = [...input.segmentLines];
    if (polish.correctedLines.length > 0) options.polishCorrectedLines = polish.correctedLines;
    options.polishTrackChanges = polish.correctedLines.length > 0;
    const author = input.modelName.trim();
    if (request.mode === 'clean' && polish.correctedLines.length > 0 && author !== '') options.polishTrackAuthor = author;
  }
  const recordEditLog =
    polish && paragraphs.length > 0 && input.fileId
      ? {
          kind: 'export_llm_polish' as const,
          detail: buildExportPolishEditLogDetail(input.fileId, input.segmentLines, input.lineSegments, polish.correctedLines, paragraphs),
        }
      : { kind: 'none' as const };
  return { ok: true, docxOptions: options, recordEditLog };
}
