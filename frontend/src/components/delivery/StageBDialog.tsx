// Stage-B proofreading's dialog: consent, batch progress with cancel, the
// empty result, and the preview of proposals with the write-back.
import { useStore } from 'zustand';
import { describeStageBProgress } from '../../services/postprocess/stageBProgress';
import type { StageBController } from '../../contracts/delivery';
import { resolveEditorPreviewPanelBounds } from '../../services/delivery/editorPreviewPanelLayout';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import { PanelAsyncProgress } from '../ui/dialogPieces';
import { PreviewChangeList } from './PreviewChangeList';

const Hint = ({ text }: { text: string | null }) => (text ? <p className="dialog-note dialog-note--warn">{text}</p> : null);

export function StageBDialog(p: { stageB: StageBController; busy: boolean; onFocusSegment: (idx: number) => void }) {
  const d = useStore(p.stageB.store, (s) => s.dialog);
  if (d.phase === 'closed') return null;
  const cancel = () => p.stageB.cancel();
  const bounds = resolveEditorPreviewPanelBounds(window.innerWidth, window.innerHeight);
  const common = {
    id: 'post-transcribe-stage-b-v1',
    open: true,
    onClose: cancel,
    layoutRev: 2,
    layer: 111,
    fitKind: 'autoFit' as const,
  };
  const preview = {
    defaultWidth: bounds.defaultWidth,
    minWidth: bounds.minWidth,
    maxWidth: bounds.maxWidth,
    maxHeight: bounds.maxHeight,
    fallbackHeight: bounds.fallbackHeight,
  };
  if (d.phase === 'consent') {
    return (
      <CompactFloatingDialog
        {...common}
        title={d.localLoopback ? '将语段发送至本机 LLM' : '将语段发送至 LLM'}
        defaultWidth={480}
        minWidth={400}
        maxWidth={Math.min(640, Math.max(400, window.innerWidth - 48))}
        maxHeight={Math.min(520, Math.max(320, window.innerHeight - 48))}
        fallbackHeight={360}
        footer={
          <>
            <button type="button" className="btn" onClick={cancel}>
              取消
            </button>
            <button type="button" className="btn btn--primary" onClick={() => void p.stageB.confirmConsent()}>
              我已知晓，继续
            </button>
          </>
        }
      >
        <Hint text={d.pendingStageAHint} />
        <p className="dialog-note">
          将对当前文件最多 {d.segmentCount}{' '}
          条有正文的语段请求标点与改字候选（按「环境 → LLM 配置」发送；一次请求合并标点与词表有据改字）。正文不会在未经确认的情况下被改写；不会合并或拆分语段。
        </p>
      </CompactFloatingDialog>
    );
  }
  if (d.phase === 'loading') {
    const prog = describeStageBProgress(d.done, d.total);
    return (
      <CompactFloatingDialog {...common} {...preview} title="智能改稿">
        <Hint text={d.pendingStageAHint} />
        <PanelAsyncProgress title="正在生成标点与改字候选…" stepLabel={prog.detail} stepDetail={d.providerLabel} percent={prog.percent} onCancel={cancel} />
      </CompactFloatingDialog>
    );
  }
  if (d.phase === 'empty') {
    return (
      <CompactFloatingDialog
        {...common}
        {...preview}
        title="智能改稿"
        footer={
          <button type="button" className="btn" onClick={cancel}>
            关闭
          </button>
        }
      >
        <Hint text={d.pendingStageAHint} />
        <Hint text={d.packTruncationHint} />
        <p className="dialog-note">{d.stepError ?? 'LLM 未对当前语段提出可写回的标点或改字建议。'}</p>
      </CompactFloatingDialog>
    );
  }
  const selected = new Set(d.selectedSegmentIdxs);
  return (
    <CompactFloatingDialog
      {...common}
      {...preview}
      title="智能改稿预览"
      footerAlign="between"
      footer={
        <>
          <span className="dialog-note">
            将写回 {d.selectedSegmentIdxs.length} / {d.changes.length} 条语段 · {d.provider}
          </span>
          <span className="dialog-footer__actions">
            <button type="button" className="btn" onClick={cancel}>
              取消
            </button>
            <button type="button" className="btn btn--primary" disabled={p.busy || d.selectedSegmentIdxs.length === 0} onClick={() => p.stageB.confirm()}>
              确认写回
            </button>
          </span>
        </>
      }
    >
      <Hint text={d.pendingStageAHint} />
      <Hint text={d.packTruncationHint} />
      <p className="delivery-headline">共 {d.changes.length} 条语段有改稿建议</p>
      <p className="dialog-note">暖色高亮为拟修改内容；含「同音推测」条目时请自行核对后再写回；勾选后点「确认写回」。</p>
      {d.dropDetail ? (
        <p className="dialog-note">
          {d.droppedUngroundedOps > 0 ? `已忽略 ${d.droppedUngroundedOps} 条建议。` : ''}
          {d.dropDetail}
        </p>
      ) : null}
      {d.stepError ? <p className="dialog-note dialog-note--warn">{d.stepError} 已成功批次的候选仍可确认写回。</p> : null}
      <PreviewChangeList
        rows={d.changes.map((c) => ({ ...c, note: c.evidenceSummary ? <span className="dialog-note change-text__evidence">依据：{c.evidenceSummary}</span> : null }))}
        focusedIdx={d.focusedSegmentIdx}
        selected={selected}
        disabled={false}
        onFocus={(idx) => {
          p.stageB.focus(idx);
          p.onFocusSegment(idx);
        }}
        onToggle={(idx) => p.stageB.toggle(idx)}
      />
    </CompactFloatingDialog>
  );
}
