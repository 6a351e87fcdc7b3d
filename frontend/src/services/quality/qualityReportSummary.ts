// The summary of a quality-evaluation report and its difference to the
// baseline, with the texts the quality page shows.
import type { QualityEvalItem, QualityEvalReport } from '../../ipc/types/quality';
import { formatZhDateTime } from '../../utils/localDate';

export const QUALITY_GATE_ITEM_ID = 'proper-noun-zhikong';
export const QUALITY_MISSING = '—';

export interface QualityReportSummary {
  itemCount: number;
  errorCount: number;
  skippedCount: number;
  meanCer: number | null;
  meanTermHit: number | null;
  gateTermHit: number | null;
  gateCer: number | null;
}

export interface QualityBaselineDelta {
  meanCer: number | null;
  gateTermHit: number | null;
}

function mean(values: readonly number[]): number | null {
  return values.length === 0 ? null : values.reduce((a, b) => a + b, 0) / values.length;
}

function num(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

export function summarizeQualityReport(report: QualityEvalReport): QualityReportSummary {
  const items = report.items ?? [];
  const gate = items.find((i) => i.id === QUALITY_GATE_ITEM_ID);
  return {
    itemCount: items.length,
    errorCount: items.filter((i) => nonBlank(i.error)).length,
    skippedCount: items.filter((i) => nonBlank(i.skipped)).length,
    meanCer: mean(items.map((i) => i.cerChars).filter(num)),
    meanTermHit: mean(items.map((i) => i.termHitRate).filter(num)),
    gateTermHit: gate && num(gate.termHitRate) ? gate.termHitRate : null,
    gateCer: gate && num(gate.cerChars) ? gate.cerChars : null,
  };
}

function nonBlank(v: unknown): boolean {
  return typeof v === 'string' && v.trim() !== '';
}

/** Each difference only when both sides have a value. */
export function qualityBaselineDelta(current: QualityReportSummary, baseline: QualityReportSummary): QualityBaselineDelta {
  return {
    meanCer: current.meanCer !== null && baseline.meanCer !== null ? current.meanCer - baseline.meanCer : null,
    gateTermHit: current.gateTermHit !== null && baseline.gateTermHit !== null ? current.gateTermHit - baseline.gateTermHit : null,
  };
}

export function formatCer(v: number | null): string {
  return v === null ? QUALITY_MISSING : v.toFixed(4);
}

/** A rate 0..1 as a percent with one decimal. */
export function formatRatePercent(v: number | null): string {
  return v === null ? QUALITY_MISSING : `${(v * 100).toFixed(1)}%`;
}

function signed(text: string, v: number): string {
  return v > 0 ? `+${text}` : text;
}

export function formatCerDelta(v: number | null): string {
  return v === null ? QUALITY_MISSING : signed(v.toFixed(4), v);
}

export function formatTermHitDelta(v: number | null): string {
  return v === null ? QUALITY_MISSING : `${signed((v * 100).toFixed(1), v)} 百分点`;
}

export function formatFinishedAt(ms: number | undefined | null): string {
  if (!num(ms)) return QUALITY_MISSING;
  return formatZhDateTime(ms);
}

/** The status column: the item's error, or why it was skipped, or "正常". */
export function qualityItemStatus(item: QualityEvalItem): string {
  if (nonBlank(item.error)) return item.error!;
  if (nonBlank(item.skipped)) return `已跳过：${item.skipped}`;
  return '正常';
}
