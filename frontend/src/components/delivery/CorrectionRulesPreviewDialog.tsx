// Rule correction's dialog: loading, the empty result with its hints, and
// the preview list of changed segments with the write-back.
import { useStore } from 'zustand';
import type { CorrectionRulesController } from '../../contracts/delivery';
import { formatStableConflictMessage, type CorrectionHint, type LexiconHealthReport } from '../../services/postprocess/correctionRules';
import { resolveEditorPreviewPanelBounds } from '../../services/delivery/editorPreviewPanelLayout';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import { PanelAsyncProgress } from '../ui/dialogPieces';
import { PreviewChangeList } from './PreviewChangeList';

export function LexiconHealthPanel({ report }: { report: LexiconHealthReport }) {
  return (
    <details className="delivery-details" open={report.hasActionableIssues}>
      <summary>
        词表卫生{report.hasActionableIssues ? ' · 有待关注项' : ' · 只读'}
      </summary>
      <ul className="delivery-details__lines">
        {report.summaryLines.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
    </details>
  );
}

export function CorrectionRulesReadOnlyHints({ learning, transcribe }: { learning: readonly CorrectionHint[]; transcribe: readonly CorrectionHint[] }) {
  const count = learning.length + transcribe.length;
  if (count === 0) return null;
  return (
    <details className="delivery-details">
      <summary>
        只读提示（{count}）· 预览不会写回
      </summary>
      {learning.length > 0 ? (
        <div className="delivery-details__group">
          <div className="delivery-details__heading">纠错记忆（学习中）</div>
          <ul className="delivery-details__lines">
            {learning.map((h) => (
              <li key={`${h.beforeText}→${h.afterText}`}>
                {h.beforeText} → {h.afterText}{' '}
                <span className="dialog-note" title="学习中，满 3 次可升为稳定规则">
                  {h.hitCount ?? 0}/3
                </span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {transcribe.length > 0 ? (
        <div className="delivery-details__group">
          <div className="delivery-details__heading">转写规则提示</div>
          <ul className="delivery-details__lines">
            {transcribe.map((h) => (
              <li key={`${h.beforeText}→${h.afterText}`}>
                {h.beforeText} → {h.afterText}{' '}
                <span className="dialog-note" title="转写附带提示，本预览不会写回">
                  转写
                </span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </details>
  );
}

export function CorrectionRulesPreviewDialog(p: { rules: CorrectionRulesController; busy: boolean; onFocusSegment: (idx: number) => void }) {
  const d = useStore(p.rules.store, (s) => s.dialog);
  if (d.phase === 'closed') return null;
  const bounds = resolveEditorPreviewPanelBounds(window.innerWidth, window.innerHeight);
  const close = () => p.rules.cancel();
  const common = {
    id: 'correction-rules-preview-v1',
    open: true,
    onClose: close,
    canClose: () => !p.busy,
    layoutRev: 7,
    defaultWidth: bounds.defaultWidth,
    minWidth: bounds.minWidth,
    maxWidth: bounds.maxWidth,
    maxHeight: bounds.maxHeight,
    fitKind: 'autoFit' as const,
  };
  if (d.phase === 'loading') {
    return (
      <CompactFloatingDialog {...common} title="规则纠错" fallbackHeight={220}>
        <PanelAsyncProgress message="正在加载稳定纠错规则…" />
      </CompactFloatingDialog>
    );
  }
  if (d.phase === 'empty') {
    return (
      <CompactFloatingDialog
        {...common}
        title="规则纠错"
        fallbackHeight={280}
        footer={
          <button type="button" className="btn" onClick={close}>
            关闭
          </button>
        }
      >
        <p className="dialog-note">
          {d.trigger === 'postTranscribe'
            ? '转写已落库。当前没有可应用的稳定纠错规则（需命中 ≥3 次或已采纳），或语段中无匹配项。'
            : '没有可用的稳定纠错规则（需命中 ≥3 次或已采纳），或当前语段中无匹配项。'}
        </p>
        <CorrectionRulesReadOnlyHints learning={d.readOnlyLearningHints} transcribe={d.readOnlyTranscribeHints} />
        <LexiconHealthPanel report={d.lexiconHealth} />
        {d.trigger === 'postTranscribe' ? <p className="dialog-note">可先用手动改正或查找替换继续改稿。</p> : null}
      </CompactFloatingDialog>
    );
  }
  const conflict = formatStableConflictMessage(d.stableConflicts);
  const selected = new Set(d.selectedSegmentIdxs);
  return (
    <CompactFloatingDialog
      {...common}
      title="规则纠错预览"
      fallbackHeight={bounds.fallbackHeight}
      footerAlign="between"
      footer={
        <>
          <span className="dialog-note">
            将写回 {d.selectedSegmentIdxs.length} / {d.changes.length} 条语段
          </span>
          <span className="dialog-footer__actions">
            <button type="button" className="btn" disabled={p.busy} onClick={close}>
              取消
            </button>
            <button
              type="button"
              className="btn btn--primary"
              disabled={p.busy || conflict !== null || d.selectedSegmentIdxs.length === 0}
              title={conflict ?? undefined}
              onClick={() => p.rules.confirm()}
            >
              确认写回
            </button>
          </span>
        </>
      }
    >
      <p className="delivery-headline">
        共 {d.ruleCount} 条规则， {d.changes.length} 条语段有变更
        {d.hygieneTouchedCount > 0 ? `（含文本清洗 ${d.hygieneTouchedCount} 段）` : ''}
      </p>
      {conflict ? (
        <p className="dialog-note dialog-note--warn" role="alert">
          {conflict}
        </p>
      ) : null}
      <LexiconHealthPanel report={d.lexiconHealth} />
      <CorrectionRulesReadOnlyHints learning={d.readOnlyLearningHints} transcribe={d.readOnlyTranscribeHints} />
      <PreviewChangeList
        rows={d.changes.map((c) => ({ ...c, timeLabel: c.startTimeLabel }))}
        focusedIdx={d.focusedSegmentIdx}
        selected={selected}
        disabled={p.busy}
        onFocus={(idx) => {
          p.rules.focus(idx);
          p.onFocusSegment(idx);
        }}
        onToggle={(idx) => p.rules.toggle(idx)}
      />
    </CompactFloatingDialog>
  );
}
