// Delivered files of the open file: plain text, subtitles and the delivery
// Word document (optionally polished by the language model). Pending editor
// text is committed first, so the file matches what the editor shows.
import { listStableCorrectionRules } from '../ipc/correctionApi';
import { listGlossaryTerms } from '../ipc/glossaryApi';
import { exportDocx, exportPolish, listProjectEditLog, recordProjectEditLog } from '../ipc/postprocessApi';
import { exportTextFile } from '../ipc/projectCrudApi';
import type { SegmentDto } from '../ipc/types/project';
import { resolveDocxExportModeLabel, exportWantsLlmPolish } from '../services/export/deliveryExportModeOptions';
import { buildDeliveryExportAppendixLines } from '../services/export/exportDeliveryAppendix';
import { planDeliveryDocxExport, type DeliveryDocxExportRequest } from '../services/export/exportDeliveryPlan';
import { layOutPolishInBlocks, resolveDocxDeliveryTimeBlocks, segmentsForDeliveryExport } from '../services/export/exportDocxDeliveryBlocks';
import { buildDocxExportLayoutOptions, formatRecordingFileNameForExport, type DocxProjectMetadata } from '../services/export/exportDocxLayoutOptions';
import { formatSrt, formatTxt, type ExportSegment } from '../services/export/exportFormatters';
import { docxExportBasename, exportLabelOf, safeExportBasename } from '../services/export/safeExportBasename';
import type { ExportController } from '../contracts/delivery';
import { currentExportPolishBlockReason } from '../services/postprocess/exportPolishBlock';
import { readLlmRuntimeConfigFromStorage, tryBuildPostprocessRuntimeBridge } from '../services/llm/llmRuntimeStorage';
import { syncOnboardingExport } from '../services/onboarding/onboardingProgress';
import { fetchExportPolishResult } from '../services/postprocess/exportPolishPipeline';
import { exportPolishSegmentSources } from '../services/postprocess/exportPolishRevision';
import type { ExportPolishResult } from '../services/postprocess/exportPolishTypes';
import { pushExportFailureActivity } from '../services/ui/pushActivity';
import { showToast } from '../services/ui/toast';
import type { WorkspaceContext } from './workspaceCore';

export interface ExportControllerDeps {
  ctx: WorkspaceContext;
  flushSegmentTextDrafts(): void;
  /** Marks the onboarding export step. */
  onExported?: () => void;
}

const messageOf = (e: unknown, ctx: WorkspaceContext) => (e instanceof Error ? e.message : ctx.errorText(e));

export function createExportController(deps: ExportControllerDeps): ExportController {
  const { ctx } = deps;
  const marked = () => {
    syncOnboardingExport();
    deps.onExported?.();
  };

  const fileRef = () => {
    const s = ctx.get();
    const file = s.current?.files.find((f) => f.id === s.currentFileId) ?? null;
    return {
      file,
      label: exportLabelOf(file?.name, s.current?.name),
      ref: {
        ...(s.current ? { projectId: s.current.id } : {}),
        ...(s.currentFileId ? { fileId: s.currentFileId } : {}),
        ...(file ? { fileLabel: file.name } : {}),
      },
    };
  };

  const fail = (formatLabel: string, e: unknown) => {
    const msg = messageOf(e, ctx);
    ctx.setError(msg);
    pushExportFailureActivity(formatLabel, msg, fileRef().ref);
  };

  /** Commits drafts, clears the error and takes the snapshot with positions as `idx`; null without a project. */
  const prepare = (): SegmentDto[] | null => {
    if (!ctx.get().current) return null;
    deps.flushSegmentTextDrafts();
    ctx.setError('');
    return ctx.get().segments.map((s, i) => ({ ...s, idx: i }));
  };

  const toExportSegments = (list: readonly SegmentDto[]): ExportSegment[] =>
    list.map((s) => ({ idx: s.idx, start_sec: s.start_sec, end_sec: s.end_sec, text: s.text ?? '', annotation: s.annotation ?? null }));

  const exportText = async (kind: 'txt' | 'srt') => {
    const all = prepare();
    if (!all) return;
    const included = toExportSegments(segmentsForDeliveryExport(all));
    const label = kind === 'txt' ? 'TXT' : 'SRT';
    try {
      const content = kind === 'txt' ? formatTxt(included) : formatSrt(included);
      const path = await exportTextFile(safeExportBasename(fileRef().label, kind), content);
      if (path !== null) marked();
    } catch (e) {
      fail(label, e);
    }
  };

  const exportDeliveryDocx = async (request: Omit<DeliveryDocxExportRequest, 'polishResult'>) => {
    const all = prepare();
    if (!all) return;
    const s = ctx.get();
    const project = s.current!;
    const fileId = s.currentFileId;
    const { label } = fileRef();
    const included = segmentsForDeliveryExport(all);
    const { lines, segments: lineSegments } = exportPolishSegmentSources(included);
    const wantsPolish = exportWantsLlmPolish(request.mode, request.llmPolish === true);
    const metadata: DocxProjectMetadata = project;
    ctx.beginBusy(wantsPolish ? 'export_polish' : 'export_docx');
    try {
      let appendixRows: Awaited<ReturnType<typeof listProjectEditLog>> = [];
      if (request.includeRevisionAppendix && fileId) appendixRows = await listProjectEditLog(project.id, 50);
      let polishResult: ExportPolishResult | null = null;
      const blockReason = wantsPolish ? currentExportPolishBlockReason(lines) : null;
      if (wantsPolish) {
        if (blockReason) throw new Error(blockReason);
        polishResult = await fetchExportPolishResult(lines, tryBuildPostprocessRuntimeBridge(), null, {
          listRules: listStableCorrectionRules,
          listGlossaryTerms: async () => (await listGlossaryTerms(null)).map((t) => t.term),
          polish: exportPolish,
        });
      }
      const blocks = resolveDocxDeliveryTimeBlocks(all);
      // The paragraphs the document will hold, before the appendix counts them.
      const laidOut = polishResult ? layOutPolishInBlocks(polishResult, blocks) : null;
      const plan = planDeliveryDocxExport({
        request: { ...request, polishResult: laidOut?.result ?? null },
        metadata,
        fileId,
        appendixLines: buildDeliveryExportAppendixLines(appendixRows, fileId),
        segmentLines: lines,
        lineSegments,
        polishBlockReason: blockReason,
        modelName: readLlmRuntimeConfigFromStorage().model,
      });
      if (!plan.ok) throw new Error(plan.error);
      const opts = plan.docxOptions;
      const layout = buildDocxExportLayoutOptions({
        mode: request.mode,
        blocks,
        paragraphCounts: opts.polishedParagraphs && opts.polishCorrectedLines ? (laidOut?.paragraphCounts ?? null) : null,
        recordingFileName: formatRecordingFileNameForExport(label, s.audioStoragePath),
        metadata,
        includeProjectMetadata: request.includeProjectMetadata === true,
        now: new Date(),
      });
      const path = await exportDocx({
        defaultFilename: docxExportBasename(label, resolveDocxExportModeLabel(request.mode)),
        title: label,
        exportMode: request.mode,
        segments: included,
        exportMetaLine: opts.exportMetaLine || null,
        appendixLines: opts.appendixLines,
        polishedParagraphs: opts.polishedParagraphs ?? null,
        polishBeforeJoined: opts.polishBeforeJoined ?? null,
        polishBeforeLines: opts.polishBeforeLines ?? null,
        polishCorrectedLines: opts.polishCorrectedLines ?? null,
        polishTrackChanges: opts.polishTrackChanges ?? null,
        polishTrackAuthor: opts.polishTrackAuthor?.trim() || null,
        deliveryTimeBlocks: layout.deliveryTimeBlocks,
        recordingFileName: layout.recordingFileName || null,
        footerTranscriberName: layout.footerTranscriberName,
        footerTranscribedAt: layout.footerTranscribedAt,
      });
      if (path === null) return;
      if (plan.recordEditLog.kind === 'export_llm_polish') {
        await recordProjectEditLog(project.id, 'export_llm_polish', JSON.stringify(plan.recordEditLog.detail)).catch(() => undefined);
      }
      if (polishResult?.diagnosticHint) showToast('info', `已导出交付 DOCX：${polishResult.diagnosticHint}`);
      marked();
    } catch (e) {
      fail('交付 DOCX', e);
    } finally {
      ctx.endBusy();
    }
  };

  return {
    exportTxt: () => exportText('txt'),
    exportSrt: () => exportText('srt'),
    exportDeliveryDocx,
  };
}
