// Quality evaluation: reports, runs, baseline and the correction-memory export.
import { invoke } from './invoke';
import type { QualityEvalReport, QualityRunEvalOptions, QualityRunEvalResult } from './types/quality';

export function qualityGetLastReport(): Promise<QualityEvalReport | null> {
  return invoke<QualityEvalReport | null>('quality_get_last_report');
}

export function qualityGetBaselineReport(): Promise<QualityEvalReport | null> {
  return invoke<QualityEvalReport | null>('quality_get_baseline_report');
}

/** Runs the evaluation batch; without options the back end uses its defaults. */
export function qualityRunEval(options?: QualityRunEvalOptions): Promise<QualityRunEvalResult> {
  const args = options
    ? { filterId: options.filterId ?? null, hotwordsMode: options.hotwordsMode ?? 'manifest' }
    : null;
  return invoke<QualityRunEvalResult>('quality_run_eval', { args });
}

/** The imported report, or null when the user cancelled the open dialog. */
export function qualityImportReportFile(): Promise<QualityEvalReport | null> {
  return invoke<QualityEvalReport | null>('quality_import_report_file');
}

export async function qualitySetBaselineFromLast(): Promise<void> {
  await invoke<void>('quality_set_baseline_from_last');
}

export function qualityLastReportPath(): Promise<string> {
  return invoke<string>('quality_last_report_path_cmd');
}

/** The saved path, or null when the user cancelled the save dialog. */
export function qualityExportCorrectionMemoryJsonl(redactText: boolean): Promise<string | null> {
  return invoke<string | null>('quality_export_correction_memory_jsonl', { redactText });
}
