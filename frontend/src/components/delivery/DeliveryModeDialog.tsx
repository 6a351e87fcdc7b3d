// Delivery mode: the optional rule correction and stage B, the final check
// of the segments, then the delivery Word export. Each step hands over to
// its own dialog; the checklist follows edits made while it is open.
import { IconAlertTriangle, IconCheck } from '@tabler/icons-react';
import type { SegmentDto } from '../../ipc/types/project';
import {
  buildDeliveryFinalChecklist,
  deliveryFinalChecklistBlockReason,
  DELIVERY_MODE_PREP_STEPS,
} from '../../services/delivery/deliveryModeChecklist';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';

export function DeliveryModeDialog(p: {
  open: boolean;
  busy: boolean;
  segments: readonly SegmentDto[];
  projectName: string;
  hasRecordedMetadata: boolean;
  canApplyCorrectionRules: boolean;
  correctionRulesBlockReason: string | null;
  onOpenPostTranscribeRules: () => void;
  canOfferPostTranscribeStageB: boolean;
  postTranscribeStageBBlockReason: string | null;
  onOpenPostTranscribeStageB: () => void;
  onClose: () => void;
  onContinueToExport: () => void;
}) {
  if (!p.open) return null;
  const items = buildDeliveryFinalChecklist(p.segments, p.hasRecordedMetadata);
  const blocked = deliveryFinalChecklistBlockReason(items);
  const close = () => {
    if (!p.busy) p.onClose();
  };
  const steps = [
    { ...DELIVERY_MODE_PREP_STEPS[0], can: p.canApplyCorrectionRules, reason: p.correctionRulesBlockReason, run: p.onOpenPostTranscribeRules },
    { ...DELIVERY_MODE_PREP_STEPS[1], can: p.canOfferPostTranscribeStageB, reason: p.postTranscribeStageBBlockReason, run: p.onOpenPostTranscribeStageB },
  ];
  return (
    <CompactFloatingDialog
      id="delivery-mode-v1"
      title="定稿模式"
      open
      defaultWidth={400}
      fallbackHeight={280}
      minWidth={320}
      minHeight={200}
      maxWidth={480}
      fitKind="autoFit"
      onClose={close}
      canClose={() => !p.busy}
      footer={
        <>
          <button type="button" className="btn" disabled={p.busy} onClick={close}>
            关闭
          </button>
          <button type="button" className="btn btn--primary" disabled={p.busy || blocked !== null} onClick={p.onContinueToExport}>
            继续 → 交付导出 Word
          </button>
        </>
      }
    >
      <p className="dialog-note">定稿向导 · 项目「{p.projectName.trim() || '未命名'}」：可选规则纠错与智能改稿 → 终检 → 交付导出 Word。</p>
      <section className="delivery-mode__section" aria-label="转写后处理（可选）">
        <h3 className="delivery-mode__heading">转写后处理（可选）</h3>
        {steps.map((s) => {
          const available = !p.busy && s.can;
          return (
            <div key={s.id} className="delivery-mode__card">
              <div className="delivery-mode__card-title">{s.title}</div>
              <div className="dialog-note">{s.description}</div>
              {available ? (
                <button type="button" className="btn btn--small" onClick={s.run}>
                  {s.action}
                </button>
              ) : (
                <div className="dialog-note">
                  <span>{s.action}</span> · <span>{p.busy ? '处理中，请稍候' : (s.reason ?? '暂不可用')}</span>
                </div>
              )}
            </div>
          );
        })}
      </section>
      <section className="delivery-mode__section" aria-label="终检">
        <h3 className="delivery-mode__heading">终检</h3>
        <ul className="delivery-mode__checks">
          {items.map((i) => (
            <li key={i.id} className={`delivery-mode__check${i.ok ? ' delivery-mode__check--ok' : ' delivery-mode__check--warn'}`}>
              {i.ok ? <IconCheck size={14} aria-label="通过" /> : <IconAlertTriangle size={14} aria-label="未通过" />}
              <span>{i.label}</span>
              {i.hint ? <span className="dialog-note">{i.hint}</span> : null}
            </li>
          ))}
        </ul>
        {blocked ? <p className="dialog-note dialog-note--warn">{blocked}</p> : null}
      </section>
    </CompactFloatingDialog>
  );
}
