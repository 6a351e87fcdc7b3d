// The correction-memory workspace: wrong → right pairs, conflicts, batch
// actions and the pair editor.
import { IconAlertTriangle, IconPlus, IconRefresh } from '@tabler/icons-react';
import { correctionMemoryRowKey, correctionMemoryStableLabel, formatConflictGroupLine } from '../../services/glossary/correctionMemoryHelpers';
import { GlossaryBatchSelectionBars } from './GlossaryBatchSelectionBars';
import { GlossaryInspectorPanel, GlossarySortSelect, GlossaryStatusLines } from './glossaryPieces';
import type { CorrectionMemoryController } from './useCorrectionMemoryController';

export function GlossaryCorrectionMemorySection({ m, disabled, compact }: { m: CorrectionMemoryController; disabled: boolean; compact: boolean }) {
  return (
    <section className="glossary-ws" aria-label="纠错记忆">
      <div className="glossary-summary">
        <div className="glossary-summary__row">
          <span className="glossary-summary__text">
            {`${m.rows.length} 条纠错记忆 · ${m.stableCount} 条已稳定${m.conflicts.length > 0 ? ` · ${m.conflicts.length} 组冲突待处理` : ''}`}
          </span>
        </div>
        <p className="dialog-note">仅选区右键「纳入更正记忆」可新增词对；错形不会进入转写热词。</p>
      </div>
      {m.conflicts.length > 0 ? (
        <section className="glossary-conflicts" aria-label="同错形、多种正词">
          <header className="glossary-conflicts__head">
            <IconAlertTriangle size={16} aria-hidden="true" />
            <span>同错形、多种正词</span>
          </header>
          <p className="dialog-note">以下错形对应多个正词；应用规则时同长度下后写入者优先。请合并或删除不需要的条目。</p>
          <ul className="glossary-conflicts__rows">
            {m.conflicts.map((g) => (
              <li key={g.wrong}>{formatConflictGroupLine(g)}</li>
            ))}
          </ul>
        </section>
      ) : null}
      <div className="glossary-toolbar" role="toolbar" aria-label="纠错记忆工具栏">
        <GlossarySortSelect value={m.sort} disabled={disabled} onChange={m.setSort} />
        <input
          className="field glossary-toolbar__search"
          type="search"
          aria-label="搜索纠错记忆"
          placeholder="搜索错词、正词"
          value={m.search}
          disabled={disabled}
          onChange={(e) => m.setSearch(e.target.value)}
        />
        <button type="button" className="icon-btn" title="刷新" aria-label="刷新" disabled={disabled} onClick={() => void m.refresh()}>
          <IconRefresh size={16} aria-hidden="true" />
        </button>
        <button type="button" className="btn btn--primary" disabled={disabled} onClick={m.openCreate}>
          <IconPlus size={16} aria-hidden="true" />
          新建记忆
        </button>
      </div>
      <GlossaryStatusLines status={m.status} error={m.error || m.loadError} />
      <div className="glossary-body">
        <div className="glossary-list-pane">
          <CorrectionMemoryTable m={m} disabled={disabled} compact={compact} />
        </div>
        {m.editor.open ? (
          <GlossaryInspectorPanel compact={compact} title={m.editor.editingKey !== null ? '编辑记忆' : '新建记忆'} onClose={m.closeEditor}>
            <CorrectionMemoryEditor m={m} disabled={disabled} />
          </GlossaryInspectorPanel>
        ) : null}
      </div>
    </section>
  );
}

function CorrectionMemoryTable({ m, disabled, compact }: { m: CorrectionMemoryController; disabled: boolean; compact: boolean }) {
  const sel = m.selection;
  if (!m.loaded) return <p className="glossary-empty">正在加载…</p>;
  if (m.rows.length === 0) {
    return (
      <div className="glossary-empty">
        <p>暂无纠错记忆。在编辑器中手改并保存，或使用「新建记忆」手动添加。</p>
        <button type="button" className="btn btn--primary" disabled={disabled} onClick={m.openCreate}>
          新建记忆
        </button>
      </div>
    );
  }
  if (m.filtered.length === 0) return <p className="glossary-empty">没有匹配的纠错记忆。</p>;
  const keys = m.filtered.map(correctionMemoryRowKey);
  const stableShown = m.filtered.filter((r) => r.isStable).length;
  return (
    <>
      <GlossaryBatchSelectionBars
        sel={sel}
        shownKeys={keys}
        filteredKeys={keys}
        capNote={null}
        showCap={m.filtered.length < m.rows.length}
        previewLabels={m.previewLabels}
        disabled={disabled}
        onDelete={() => void m.batchDelete()}
        countText={`${m.filtered.length} 条 · ${stableShown} 条稳定`}
        actions={
            <button
              type="button"
              className="btn btn--small"
              disabled={disabled || !m.canAccept}
              title={m.canAccept ? undefined : '所选条目均已采纳为规则'}
              onClick={() => void m.batchAccept()}
            >
              采纳为规则
            </button>
        }
      />
      <ul className="glossary-rows" aria-label="纠错记忆列表">
        {m.filtered.map((r) => {
          const key = correctionMemoryRowKey(r);
          const active = m.editor.open && m.editor.editingKey === key;
          return (
            <li key={key} className={`glossary-row${active ? ' glossary-row--active' : ''}`}>
              <input type="checkbox" aria-label={`选择 ${r.wrong} → ${r.right}`} checked={sel.checkedSet.has(key)} disabled={disabled} onChange={() => sel.toggle(key)} />
              <button type="button" className="glossary-row__open" disabled={disabled} onClick={() => m.openEdit(r)}>
                <span className="glossary-row__term">{`${r.wrong} → ${r.right}`}</span>
                {!compact ? <span className="glossary-row__aliases">{`命中 ${r.hitCount} 次`}</span> : null}
              </button>
              <span className={`glossary-pill${r.isStable ? ' glossary-pill--on' : ''}`}>{correctionMemoryStableLabel(r)}</span>
            </li>
          );
        })}
      </ul>
      {!m.editor.open ? <p className="glossary-hint">点击记忆编辑；或点「新建记忆」添加。</p> : null}
    </>
  );
}

function CorrectionMemoryEditor({ m, disabled }: { m: CorrectionMemoryController; disabled: boolean }) {
  const d = m.editor.draft;
  const edit = m.editor.editingKey !== null;
  return (
    <form
      className="glossary-editor"
      onSubmit={(e) => {
        e.preventDefault();
        void m.saveEditor();
      }}
    >
      <p className="dialog-note">错词不会进入 ASR 热词。命中 ≥3 次或勾选「采纳为规则」后可用于工具栏「纠错规则」；满 3 次时正词会自动加入术语表。</p>
      <label className="field-label" htmlFor="memory-wrong">
        错词（转写/稿中常见形）
      </label>
      <input id="memory-wrong" className="field" placeholder="例如：智控" value={d.wrong} disabled={disabled} onChange={(e) => m.setDraft({ wrong: e.target.value })} />
      <label className="field-label" htmlFor="memory-right">
        正词（期望写法）
      </label>
      <input id="memory-right" className="field" placeholder="例如：制控" value={d.right} disabled={disabled} onChange={(e) => m.setDraft({ right: e.target.value })} />
      <label className="glossary-check glossary-check--block">
        <input type="checkbox" checked={d.acceptedAsRule} disabled={disabled} onChange={(e) => m.setDraft({ acceptedAsRule: e.target.checked })} />
        <span>采纳为规则</span>
      </label>
      <p className="dialog-note">立即用于 F1 / 转写提示，不等待命中次数</p>
      <div className="glossary-editor__actions">
        <button type="submit" className="btn btn--primary" disabled={disabled || !m.canSave}>
          {edit ? '保存修改' : '添加记忆'}
        </button>
        <button type="button" className="btn" disabled={disabled} onClick={m.closeEditor}>
          取消
        </button>
        {edit ? (
          <button type="button" className="btn btn--danger glossary-editor__delete" disabled={disabled} onClick={() => void m.deleteEditor()}>
            删除纠错记忆
          </button>
        ) : null}
      </div>
    </form>
  );
}
