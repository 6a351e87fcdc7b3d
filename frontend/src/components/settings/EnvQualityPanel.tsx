// "质量评测": the last evaluation's summary, its items, the baseline, and the
// correction-memory export.
import { useId } from 'react';
import { readShellManagesBundledSidecarSync } from '../../services/shellCapabilities';
import {
  QUALITY_GATE_ITEM_ID,
  QUALITY_MISSING,
  formatCer,
  formatCerDelta,
  formatFinishedAt,
  formatRatePercent,
  formatTermHitDelta,
  qualityBaselineDelta,
  qualityItemStatus,
  summarizeQualityReport,
} from '../../services/quality/qualityReportSummary';
import { CompactConfirmDialog } from '../ui/CompactConfirmDialog';
import { useQualityEvalController } from './useQualityEvalController';

function Metric({ label, value }: { label: string; value: string }) {
  return (
    <div className="env-metric">
      <dt className="env-metric__label">{label}</dt>
      <dd className="env-metric__value">{value}</dd>
    </div>
  );
}

export function EnvQualityPanel() {
  const q = useQualityEvalController();
  const redactId = useId();
  const managed = readShellManagesBundledSidecarSync();
  const summary = q.report ? summarizeQualityReport(q.report) : null;
  const delta = summary && q.baseline ? qualityBaselineDelta(summary, summarizeQualityReport(q.baseline)) : null;
  return (
    <div className="env-quality">
      <h3 className="env-page__heading">质量评测</h3>
      <p className="env-page__note">展示最近一次评测批跑摘要（字错率 / 术语命中）。发版前请运行制控专名门禁样例，并可选设定回归基线。</p>
      <div className="env-page__actions">
        <button type="button" className="btn btn--small" disabled={q.busy} onClick={() => void q.runFull()}>
          运行全量评测
        </button>
        <button type="button" className="btn btn--small" disabled={q.busy} onClick={() => void q.runGate()}>
          制控专名门禁
        </button>
        <button type="button" className="btn btn--small" disabled={q.busy} onClick={() => void q.importReport()}>
          导入报告
        </button>
        {q.report ? (
          <button type="button" className="btn btn--small" disabled={q.busy} onClick={() => void q.setBaseline()}>
            设为回归基线
          </button>
        ) : null}
        <button type="button" className="btn btn--small" disabled={q.busy} onClick={() => void q.refresh()}>
          刷新
        </button>
      </div>
      {q.busy ? (
        <div className="env-busy-card" role="status">
          <span className="spinner" aria-hidden="true" />
          <div>
            <p className="env-busy-card__title">评测进行中</p>
            <p className="env-page__note">{q.status || '请稍候…'}</p>
          </div>
        </div>
      ) : q.status ? (
        <p className="env-page__note" role="status">
          {q.status}
        </p>
      ) : null}
      {q.error ? (
        <p className="env-page__error" role="alert">
          {q.error}
        </p>
      ) : null}
      {summary && q.report ? (
        <>
          <dl className="env-metrics">
            <Metric label="评测条目" value={String(summary.itemCount)} />
            <Metric label="平均字错率" value={formatCer(summary.meanCer)} />
            <Metric label="平均术语命中" value={formatRatePercent(summary.meanTermHit)} />
            <Metric label={`门禁 ${QUALITY_GATE_ITEM_ID}`} value={formatRatePercent(summary.gateTermHit)} />
            {delta ? <Metric label="Δ 平均字错率（相对基线）" value={formatCerDelta(delta.meanCer)} /> : null}
            {delta ? <Metric label="Δ 制控术语命中" value={formatTermHitDelta(delta.gateTermHit)} /> : null}
            <Metric label="完成时间" value={formatFinishedAt(q.report.finishedAtMs)} />
            <Metric label="失败条目" value={String(summary.errorCount)} />
          </dl>
          {q.reportPath ? <p className="env-page__note env-path-line__path">{`报告路径：${q.reportPath}`}</p> : null}
          <table className="env-table env-quality__items">
            <thead>
              <tr>
                <th scope="col">条目 ID</th>
                <th scope="col">字错率</th>
                <th scope="col">术语命中</th>
                <th scope="col">状态</th>
              </tr>
            </thead>
            <tbody>
              {q.report.items.map((item) => (
                <tr key={item.id}>
                  <td>{item.id}</td>
                  <td>{typeof item.cerChars === 'number' ? formatCer(item.cerChars) : QUALITY_MISSING}</td>
                  <td>{typeof item.termHitRate === 'number' ? formatRatePercent(item.termHitRate) : QUALITY_MISSING}</td>
                  <td>{qualityItemStatus(item)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ) : (
        <p className="env-page__note">
          尚无评测报告。请确保本机 ASR 已就绪，或{managed ? '点「导入报告」选择评测 JSON 文件。' : '在仓库根执行评测命令后导入报告。'}
        </p>
      )}
      <section className="env-group" aria-labelledby={`${redactId}-title`}>
        <h4 className="env-group__title" id={`${redactId}-title`}>
          纠错记忆导出
        </h4>
        <label className="env-check">
          <input type="checkbox" checked={q.redactExport} disabled={q.busy} onChange={(e) => q.setRedactExport(e.currentTarget.checked)} />
          导出时脱敏（不写入原文，仅字数）
        </label>
        <div className="env-page__actions">
          <button type="button" className="btn btn--small" disabled={q.busy} onClick={q.requestCorrectionMemoryExport}>
            导出纠错记忆（JSONL）
          </button>
        </div>
      </section>
      <CompactConfirmDialog
        id="correction-memory-export"
        open={q.exportQuestion !== null}
        title="导出纠错记忆（JSONL）"
        layer={120}
        defaultWidth={400}
        fallbackHeight={200}
        body={<p>{q.exportQuestion}</p>}
        confirmLabel="继续"
        onConfirm={() => void q.confirmCorrectionMemoryExport()}
        onCancel={q.cancelCorrectionMemoryExport}
      />
      {!managed ? <p className="env-page__note">终端等价命令见评测文档（eval:run / 热词对照）。</p> : null}
    </div>
  );
}
