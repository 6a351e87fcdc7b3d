// The lexicon-bundle workspace and its export and import dialogs.
import { IconFileExport, IconFileImport } from '@tabler/icons-react';
import {
  formatLexiconBundleExportCleanupHints,
  formatLexiconBundleExportPreviewSummary,
  formatLexiconBundlePreviewSummary,
  isGlossaryConflict,
} from '../../services/glossary/lexiconBundleTexts';
import type { LexiconBundleChoice } from '../../ipc/lexiconBundleRecords';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import { GlossaryStatusLines } from './glossaryPieces';
import type { LexiconBundleController } from './useLexiconBundleController';

export function GlossaryBundleWorkspace({ b, disabled }: { b: LexiconBundleController; disabled: boolean }) {
  return (
    <section className="glossary-ws glossary-bundle" aria-label="词表包">
      <h2 className="glossary-bundle__title">词表包</h2>
      <p className="dialog-note">导出/导入 velto_lexicon_bundle.v1.json，仅含术语表与纠错记忆，不含语段正文。适合小团队交换词表。</p>
      <div className="glossary-bundle__actions">
        <button type="button" className="btn btn--primary" disabled={disabled} onClick={b.openExportDialog}>
          <IconFileExport size={16} aria-hidden="true" />
          导出词表包…
        </button>
        <button type="button" className="btn" disabled={disabled} onClick={() => void b.startImportPreview()}>
          <IconFileImport size={16} aria-hidden="true" />
          导入词表包…
        </button>
      </div>
      <GlossaryStatusLines status={b.status} error={b.error} />
      <p className="dialog-note">导出前可预览条数并过滤不稳定记忆；导入时若与本地词条冲突，将提示逐条选择保留或覆盖。</p>
      <LexiconBundleExportDialog b={b} pageBusy={disabled} />
      <LexiconBundleImportDialog b={b} />
    </section>
  );
}

function LexiconBundleExportDialog({ b, pageBusy }: { b: LexiconBundleController; pageBusy: boolean }) {
  const p = b.exportPreview;
  const hints = p ? formatLexiconBundleExportCleanupHints(p, b.exportStableOnly) : [];
  const off = b.busy;
  return (
    <CompactFloatingDialog
      id="lexicon-bundle-export-v1"
      title="导出词表包"
      open={b.exportDialogOpen}
      defaultWidth={480}
      fallbackHeight={320}
      minWidth={400}
      minHeight={260}
      maxWidth={520}
      maxHeight={560}
      fitKind="autoFit"
      onClose={b.cancelExport}
      canClose={() => !pageBusy}
      footer={
        <>
          <button type="button" className="btn" disabled={off} onClick={b.cancelExport}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={off || !p || b.exportPreviewLoading} onClick={() => void b.confirmExport()}>
            选择保存位置…
          </button>
        </>
      }
    >
      <div className="dialog-form">
        <p className="lexicon-export__summary" role="status">
          {b.exportPreviewLoading ? '正在统计将导出的术语与规则…' : p ? formatLexiconBundleExportPreviewSummary(p, b.exportStableOnly) : '无法加载导出预览'}
        </p>
        <label className="glossary-check glossary-check--block">
          <input type="checkbox" checked={b.exportStableOnly} disabled={off} onChange={(e) => b.setExportStableOnly(e.target.checked)} />
          <span>仅导出稳定记忆（满 3 次或已采纳）</span>
        </label>
        <label className="field-label" htmlFor="lexicon-export-label">
          来源标签（可选）
        </label>
        <input
          id="lexicon-export-label"
          className="field"
          placeholder="例如：栏目 A / 用户 B"
          value={b.exportLabel}
          disabled={off}
          onChange={(e) => b.setExportLabel(e.target.value)}
        />
        {p && !b.exportPreviewLoading ? (
          hints.length > 0 ? (
            <div className="lexicon-export__hints">
              <div className="field-label">导出前建议关注</div>
              <ul>
                {hints.map((h) => (
                  <li key={h}>{h}</li>
                ))}
              </ul>
            </div>
          ) : (
            <p className="dialog-note">未发现需清理的噪声记忆或同错形冲突。</p>
          )
        ) : null}
      </div>
    </CompactFloatingDialog>
  );
}

const GLOSSARY_CHOICES: ReadonlyArray<[LexiconBundleChoice, string]> = [
  ['local', '保留本地'],
  ['bundle', '使用包内'],
  ['merge_aliases', '合并别名'],
  ['skip', '跳过'],
];
const RULE_CHOICES: ReadonlyArray<[LexiconBundleChoice, string]> = [
  ['local', '保留本地规则'],
  ['bundle', '使用包内规则'],
  ['skip', '跳过'],
];

function LexiconBundleImportDialog({ b }: { b: LexiconBundleController }) {
  const pending = b.pendingImport;
  const off = b.busy;
  return (
    <CompactFloatingDialog
      id="lexicon-bundle-import-v2"
      title="导入词表包"
      open={pending !== null}
      defaultWidth={520}
      fallbackHeight={360}
      minWidth={400}
      minHeight={280}
      maxWidth={560}
      maxHeight={640}
      fitKind="autoFit"
      onClose={b.cancelImport}
      canClose={() => !off}
      footer={
        <>
          <button type="button" className="btn" disabled={off} onClick={b.cancelImport}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={off} onClick={() => void b.confirmImportWithResolutions()}>
            应用导入
          </button>
        </>
      }
    >
      {pending ? (
        <div className="dialog-form">
          <p className="lexicon-import__summary">{formatLexiconBundlePreviewSummary(pending.preview)}</p>
          {b.error ? (
            <p className="glossary-error" role="alert">
              {b.error}
            </p>
          ) : null}
          <ul className="lexicon-import__conflicts">
            {pending.preview.conflicts.map((c) => {
              const choices = isGlossaryConflict(c) ? GLOSSARY_CHOICES : RULE_CHOICES;
              return (
                <li key={c.id} className="lexicon-import__conflict">
                  <p>{c.message}</p>
                  <div className="lexicon-import__choices" role="radiogroup" aria-label={c.message}>
                    {choices.map(([id, label]) => (
                      <label key={id} className="glossary-check">
                        <input
                          type="radio"
                          name={`lexicon-conflict-${c.id}`}
                          checked={(b.resolutions[c.id] ?? 'local') === id}
                          disabled={off}
                          onChange={() => b.setConflictChoice(c.id, id)}
                        />
                        <span>{label}</span>
                      </label>
                    ))}
                  </div>
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </CompactFloatingDialog>
  );
}
