import { describe, expect, it } from 'vitest';
import type { QualityEvalReport } from '../../ipc/types/quality';
import {
  formatCer,
  formatCerDelta,
  formatRatePercent,
  formatTermHitDelta,
  qualityBaselineDelta,
  qualityItemStatus,
  summarizeQualityReport,
} from './qualityReportSummary';

const report = (items: QualityEvalReport['items']): QualityEvalReport => ({ schemaVersion: '1', manifest: 'm', asrBase: 'b', items });

describe('quality report summary', () => {
  it('averages over the items that have a value and finds the gate item', () => {
    const s = summarizeQualityReport(
      report([
        { id: 'a', cerChars: 0.1, termHitRate: 0.5 },
        { id: 'proper-noun-zhikong', cerChars: 0.2, termHitRate: 0.9 },
        { id: 'c', cerChars: null, error: '超时' },
        { id: 'd', skipped: '无音频' },
      ]),
    );
    expect(s).toMatchObject({ itemCount: 4, errorCount: 1, skippedCount: 1, gateTermHit: 0.9, gateCer: 0.2 });
    expect(s.meanCer).toBeCloseTo(0.15);
    expect(s.meanTermHit).toBeCloseTo(0.7);
  });

  it('shows "—" for the gate metrics of a report without the gate item', () => {
    const s = summarizeQualityReport(report([{ id: 'a', cerChars: 0.1 }]));
    expect(formatRatePercent(s.gateTermHit)).toBe('—');
    expect(formatRatePercent(s.meanTermHit)).toBe('—');
    const delta = qualityBaselineDelta(s, summarizeQualityReport(report([{ id: 'proper-noun-zhikong', termHitRate: 1, cerChars: 0.05 }])));
    expect(formatTermHitDelta(delta.gateTermHit)).toBe('—');
    expect(formatCerDelta(delta.meanCer)).toBe('+0.0500');
  });

  it('formats the numbers as the page shows them', () => {
    expect(formatCer(0.123456)).toBe('0.1235');
    expect(formatRatePercent(0.8766)).toBe('87.7%');
    expect(formatCerDelta(-0.01)).toBe('-0.0100');
    expect(formatTermHitDelta(0.05)).toBe('+5.0 百分点');
    expect(formatTermHitDelta(-0.125)).toBe('-12.5 百分点');
    expect(qualityItemStatus({ id: 'x', skipped: '无音频' })).toBe('已跳过：无音频');
    expect(qualityItemStatus({ id: 'x', error: '失败' })).toBe('失败');
    expect(qualityItemStatus({ id: 'x' })).toBe('正常');
  });
});
