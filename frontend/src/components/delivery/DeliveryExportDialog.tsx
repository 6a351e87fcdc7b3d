// The delivery Word export's choices: layout, the header fields, LLM polish
// and the revision appendix. The choices stay while the workspace lives.
import { useState } from 'react';
import type { SegmentDto } from '../../ipc/types/project';
import { currentExportPolishBlockReason } from '../../services/postprocess/exportPolishBlock';
import {
  DELIVERY_EXPORT_MODE_OPTIONS,
  exportModeRequiresLlmPolish,
  exportModeSupportsLlmPolish,
  exportWantsLlmPolish,
  type DocxExportMode,
} from '../../services/export/deliveryExportModeOptions';
import { docxMetadataLines, type DocxProjectMetadata } from '../../services/export/exportDocxLayoutOptions';
import { exportPolishSegmentLines } from '../../services/postprocess/exportPolishRevision';
import { useLlmEnvStatus } from '../../hooks/useLlmEnvStatus';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';

export interface DeliveryExportChoices {
  mode: DocxExportMode;
  includeRevisionAppendix: boolean;
  includeProjectMetadata: boolean;
  llmPolish: boolean;
}

// Kept for the page's life, so reopening the dialog (or another file) starts from the last choice.
let remembered: DeliveryExportChoices = { mode: 'verbatim', includeRevisionAppendix: false, includeProjectMetadata: false, llmPolish: false };

export function DeliveryExportDialog(p: {
  open: boolean;
  busy: boolean;
  segments: readonly SegmentDto[];
  projectMetadata: DocxProjectMetadata | null;
  llmStatusRefreshSeq: number;
  onOpenLlmSettings?: () => void;
  onClose: () => void;
  onExport: (c: DeliveryExportChoices) => void;
}) {
  const [c, setChoices] = useState<DeliveryExportChoices>(remembered);
  const setC = (next: DeliveryExportChoices | ((prev: DeliveryExportChoices) => DeliveryExportChoices)) =>
    setChoices((prev) => {
      remembered = typeof next === 'function' ? next(prev) : next;
      return remembered;
    });
  const llm = useLlmEnvStatus(p.llmStatusRefreshSeq);
  if (!p.open) return null;
  const setMode = (mode: DocxExportMode) =>
    setC((prev) => ({ ...prev, mode, llmPolish: exportModeRequiresLlmPolish(mode) ? true : mode === 'verbatim' ? false : prev.llmPolish }));
  const wants = exportWantsLlmPolish(c.mode, c.llmPolish);
  const lines = exportPolishSegmentLines(p.segments.filter((s) => !s.frozen));
  const polishBlock = exportModeSupportsLlmPolish(c.mode) ? currentExportPolishBlockReason(lines, llm.presentation.blockReason) : null;
  const notReady = wants && (polishBlock !== null || !llm.ready);
  const notReadyReason = polishBlock ?? (wants && !llm.ready ? (llm.presentation.blockReason ?? '大模型润色不可用。') : null);
  const metaLines = docxMetadataLines(p.projectMetadata);
  const close = () => {
    if (!p.busy) p.onClose();
  };
  return (
    <CompactFloatingDialog
      id="delivery-export-word-v2"
      title="交付导出 Word"
      open
      defaultWidth={440}
      fallbackHeight={480}
      minWidth={360}
      minHeight={380}
      maxWidth={Math.min(560, Math.max(360, window.innerWidth - 48))}
      maxHeight={Math.min(720, Math.max(380, window.innerHeight - 48))}
      fitKind="autoFit"
      onClose={close}
      canClose={() => !p.busy}
      footer={
        <>
          <button type="button" className="btn" disabled={p.busy} onClick={close}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={p.busy || notReady} onClick={() => p.onExport(c)}>
            {p.busy ? '导出中…' : '导出 DOCX…'}
          </button>
        </>
      }
    >
      <div className="dialog-form delivery-export">
        <p className="dialog-note">导出前将自动保存编辑器中未提交的语段正文，与当前波形列表一致。勾选大模型润色时，导出会直接生成终稿（无需预览）。</p>
        <fieldset className="delivery-export__section">
          <legend>版式</legend>
          {DELIVERY_EXPORT_MODE_OPTIONS.map((o) => (
            <label key={o.id} className="bundle-scope__option">
              <input type="radio" name="delivery-mode" checked={c.mode === o.id} disabled={p.busy} onChange={() => setMode(o.id)} />
              <span>
                <strong>{o.label}</strong>
                <span className="dialog-note bundle-scope__hint">{o.hint}</span>
              </span>
            </label>
          ))}
        </fieldset>
        <fieldset className="delivery-export__section">
          <legend>Word 抬头</legend>
          <p className="dialog-note">标题下方默认不写导出行。勾选后可追加 Hub「项目信息」中的场次字段。</p>
          <label className="bundle-scope__option">
            <input
              type="checkbox"
              checked={c.includeProjectMetadata}
              disabled={p.busy}
              onChange={(e) => setC({ ...c, includeProjectMetadata: e.target.checked })}
            />
            <span>
              附带项目场次信息
              <span className="dialog-note bundle-scope__hint">写入讲述人、时间、地点、主题、转录人；未填写的项自动省略。</span>
            </span>
          </label>
          {c.includeProjectMetadata ? (
            metaLines.length > 0 ? (
              <div className="delivery-export__preview">
                <div className="dialog-note">将写入 Word 标题下方</div>
                <ul>
                  {metaLines.map((l) => (
                    <li key={l}>{l}</li>
                  ))}
                </ul>
              </div>
            ) : (
              <p className="dialog-note dialog-note--warn">当前项目尚未填写场次信息；勾选后标题下方仍为空。请先在 Hub「项目信息」中填写。</p>
            )
          ) : null}
        </fieldset>
        {exportModeSupportsLlmPolish(c.mode) ? (
          <fieldset className="delivery-export__section">
            <legend>大模型润色</legend>
            <label className="bundle-scope__option">
              <input
                type="checkbox"
                checked={wants}
                disabled={p.busy || c.mode === 'clean' || polishBlock !== null}
                onChange={(e) => setC({ ...c, llmPolish: e.target.checked })}
              />
              <span>
                {c.mode === 'clean' ? '大模型润色（干净稿必选）' : '大模型润色（可选）'}
                <span className="dialog-note bundle-scope__hint">
                  {c.mode === 'clean'
                    ? '干净稿导出将自动经大模型整理错别字与标点，并按语义合段。'
                    : '仅改正文错别字与错误标点（标点优先检查）；超范围改写回退原文。自然段按语义合并且约 ≤300 字。导出时直接生成终稿。'}
                </span>
              </span>
            </label>
            {polishBlock ? <p className="dialog-note dialog-note--warn">{polishBlock}</p> : null}
            {wants ? (
              <button
                type="button"
                className={`status-chip status-chip--${llm.presentation.tone}`}
                title={`${llm.chipLabel}${c.mode === 'lecture' && p.onOpenLlmSettings ? ' · 点击打开 LLM 配置' : ''}`}
                onClick={c.mode === 'lecture' && p.onOpenLlmSettings ? p.onOpenLlmSettings : undefined}
              >
                {llm.presentation.sourceLabel}
              </button>
            ) : null}
            {wants && !llm.ready && !polishBlock && llm.presentation.blockReason ? <p className="dialog-note">{llm.presentation.blockReason}</p> : null}
          </fieldset>
        ) : null}
        <label className="bundle-scope__option">
          <input
            type="checkbox"
            checked={c.includeRevisionAppendix}
            disabled={p.busy}
            onChange={(e) => setC({ ...c, includeRevisionAppendix: e.target.checked })}
          />
          <span>
            附加「修订摘要」附录
            <span className="dialog-note bundle-scope__hint">摘录本项目近期编辑记录，非 Word 批注轨。</span>
          </span>
        </label>
        {notReady && notReadyReason ? <p className="dialog-note dialog-note--warn">{notReadyReason}</p> : null}
      </div>
    </CompactFloatingDialog>
  );
}
