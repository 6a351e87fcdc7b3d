// "纳入更正记忆" from a text selection, and "加入术语表？" after a save.
import { useLayoutEffect, useRef } from 'react';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import type { GlossaryLearnPromptController, ManualCorrectionMemoryController } from './useCorrectionLearnDialogs';

export function ManualCorrectionMemoryDialog({ m, busy }: { m: ManualCorrectionMemoryController; busy: boolean }) {
  const s = m.manualCorrectionMemory;
  if (s.kind !== 'confirm') return null;
  const off = busy || m.manualCorrectionMemorySaving;
  return (
    <CompactFloatingDialog
      id="manual-correction-memory-v2"
      title="纳入更正记忆"
      open
      defaultWidth={440}
      fallbackHeight={320}
      minWidth={360}
      minHeight={280}
      maxWidth={520}
      fitKind="autoFit"
      onClose={m.closeManualCorrectionMemoryDialog}
      canClose={() => !off}
      footer={
        <>
          <button type="button" className="btn" disabled={off} onClick={m.closeManualCorrectionMemoryDialog}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={off} onClick={() => void m.confirmManualCorrectionMemory()}>
            纳入记忆
          </button>
        </>
      }
    >
      <ManualPairForm m={m} off={off} wrong={s.wrong} right={s.right} also={s.alsoAddToGlossary} />
    </CompactFloatingDialog>
  );
}

function ManualPairForm(p: { m: ManualCorrectionMemoryController; off: boolean; wrong: string; right: string; also: boolean }) {
  const input = useRef<HTMLInputElement | null>(null);
  useLayoutEffect(() => input.current?.focus(), []);
  return (
    <div className="dialog-form">
      <p className="dialog-note">开始学习这一对词。之后在稿中把错形改成正形，每次保存都会累计；满 3 次将自动加入术语表并可用于「纠错规则」。</p>
      <label className="field-label" htmlFor="manual-memory-wrong">
        错形（选中文本）
      </label>
      <input id="manual-memory-wrong" className="field" value={p.wrong} readOnly />
      <label className="field-label" htmlFor="manual-memory-right">
        正确形式
      </label>
      <input
        ref={input}
        id="manual-memory-right"
        className="field"
        placeholder="输入应写入稿本的正形"
        value={p.right}
        disabled={p.off}
        onChange={(e) => p.m.setManualCorrectionRight(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
            e.preventDefault();
            void p.m.confirmManualCorrectionMemory();
          }
        }}
      />
      <label className="glossary-check glossary-check--block">
        <input type="checkbox" checked={p.also} disabled={p.off} onChange={(e) => p.m.setManualCorrectionAlsoGlossary(e.target.checked)} />
        <span>同时加入转写词汇表</span>
      </label>
      <p className="dialog-note">使用正形作为 term，纳入下次转写热词</p>
      {p.m.manualCorrectionMemoryError ? (
        <p className="glossary-error" role="alert">
          {p.m.manualCorrectionMemoryError}
        </p>
      ) : null}
    </div>
  );
}

export function GlossaryLearnPromptDialog({ l }: { l: GlossaryLearnPromptController }) {
  const d = l.glossaryLearnDialog;
  if (d.kind !== 'prompt') return null;
  return (
    <CompactFloatingDialog
      id="glossary-learn-prompt-v2"
      title="加入术语表？"
      open
      defaultWidth={420}
      fallbackHeight={280}
      minWidth={360}
      minHeight={240}
      maxWidth={480}
      maxHeight={560}
      fitKind="autoFit"
      onClose={l.closeGlossaryLearnPrompt}
    >
      <div className="dialog-form">
        <p className="dialog-note">以下正词来自纠错记忆，已多次手改确认。加入术语表后，该写法会作为热词参与下次转写（错形不会进入热词）。</p>
        <ul className="glossary-mine__rows">
          {d.rows.map((r) => {
            const sample = r.sampleBefore.trim();
            return (
              <li key={r.afterText} className="glossary-mine__row">
                <span className="glossary-mine__term">{`「${r.afterText}」`}</span>
                <span className="glossary-mine__meta">{`已记录 ${r.hitCount} 次${sample !== '' && sample !== r.afterText ? ` · 例：${sample} → ${r.afterText}` : ''}`}</span>
                <button type="button" className="btn btn--small" onClick={() => l.dismissGlossaryLearnPrompt(r)}>
                  暂不
                </button>
                <button type="button" className="btn btn--small btn--primary" onClick={() => void l.confirmAddToGlossary(r)}>
                  加入术语表
                </button>
              </li>
            );
          })}
        </ul>
      </div>
    </CompactFloatingDialog>
  );
}
