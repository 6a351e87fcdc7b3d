// The vocabulary workspace: hot-word summary, mining banner, toolbar, the
// term list with its batch bar, and the term editor beside or below it.
import { IconFlame, IconPlus, IconRefresh } from '@tabler/icons-react';
import { useState } from 'react';
import {
  cutAliasesForRow,
  GLOSSARY_LIST_DISPLAY_CAP,
  type GlossaryHotwordFilter,
} from '../../services/glossary/glossaryTermHelpers';
import type { GlossaryTermDto } from '../../ipc/glossaryRecords';
import { GlossaryBatchSelectionBars } from './GlossaryBatchSelectionBars';
import { GlossaryBulkAddDialog } from './GlossaryBulkAddDialog';
import { GlossaryMineSection } from './GlossaryMineSection';
import {
  GlossaryInspectorPanel,
  GlossarySortSelect,
  GlossaryStatusLines,
  GlossaryToolbarOverflowMenu,
} from './glossaryPieces';
import type { GlossaryController } from './useGlossaryController';
import type { GlossaryMineController } from './useGlossaryMineController';

const FILTERS: ReadonlyArray<[GlossaryHotwordFilter, string]> = [
  ['all', '全部词条'],
  ['enabled', '仅已纳入热词'],
  ['disabled', '仅未纳入热词'],
];

export interface GlossaryTermManagementSectionProps {
  g: GlossaryController;
  mine: GlossaryMineController;
  disabled: boolean;
  compact: boolean;
  bulkAddOpen: boolean;
  setBulkAddOpen: (open: boolean) => void;
}

export function GlossaryTermManagementSection({ g, mine, disabled, compact, bulkAddOpen, setBulkAddOpen }: GlossaryTermManagementSectionProps) {
  return (
    <section className="glossary-ws" aria-label="转写词汇表">
      <GlossaryHotwordsStickySummary g={g} />
      <GlossaryMineSection mine={mine} disabled={disabled} compact={compact} />
      <div className="glossary-toolbar" role="toolbar" aria-label="词条工具栏">
        <select
          className="field glossary-toolbar__select"
          aria-label="热词筛选"
          value={g.hotwordFilter}
          disabled={disabled}
          onChange={(e) => g.setHotwordFilter(e.target.value as GlossaryHotwordFilter)}
        >
          {FILTERS.map(([id, label]) => (
            <option key={id} value={id}>
              {label}
            </option>
          ))}
        </select>
        <GlossarySortSelect value={g.sortMode} disabled={disabled} onChange={g.setSortMode} />
        <input
          className="field glossary-toolbar__search"
          type="search"
          aria-label="搜索术语"
          placeholder="搜索术语、别名、领域、备注"
          value={g.searchQuery}
          disabled={disabled}
          onChange={(e) => g.setSearch(e.target.value)}
        />
        <button type="button" className="icon-btn" title="刷新" aria-label="刷新" disabled={disabled} onClick={() => void g.refresh()}>
          <IconRefresh size={16} aria-hidden="true" />
        </button>
        <GlossaryToolbarOverflowMenu
          disabled={disabled}
          items={[
            { key: 'bulk', label: '批量添加…' },
            { key: 'import', label: '从表格导入…' },
            { key: 'csv', label: '导出 CSV', disabled: g.terms.length === 0 },
          ]}
          onSelect={(key) => {
            if (key === 'bulk') setBulkAddOpen(true);
            else if (key === 'import') void g.importFromTable();
            else if (key === 'csv') void g.exportCsv();
          }}
        />
        <button type="button" className="btn btn--primary" disabled={disabled} onClick={g.openCreate}>
          <IconPlus size={16} aria-hidden="true" />
          添加词条
        </button>
      </div>
      <GlossaryStatusLines status={g.statusMessage} error={g.error || g.loadError} />
      <div className="glossary-body">
        <div className="glossary-list-pane">
          <GlossaryTermTable g={g} disabled={disabled} compact={compact} />
        </div>
        {g.editor.open ? (
          <GlossaryInspectorPanel compact={compact} title={g.editor.mode === 'edit' ? '编辑词条' : '新建词条'} onClose={g.closeEditor}>
            <GlossaryTermEditor g={g} disabled={disabled} />
          </GlossaryInspectorPanel>
        ) : null}
      </div>
      <GlossaryBulkAddDialog
        open={bulkAddOpen}
        busy={g.busy}
        onClose={() => setBulkAddOpen(false)}
        onSubmit={async (text) => {
          if (await g.bulkAdd(text)) setBulkAddOpen(false);
        }}
        onImportTable={() => {
          setBulkAddOpen(false);
          void g.importFromTable();
        }}
      />
    </section>
  );
}

export function GlossaryHotwordsStickySummary({ g }: { g: GlossaryController }) {
  const [open, setOpen] = useState(false);
  const p = g.preview;
  const { total, enabled } = g.counts;
  return (
    <div className="glossary-summary">
      <div className="glossary-summary__row">
        <IconFlame size={16} aria-hidden="true" className="glossary-summary__icon" />
        <span className="glossary-summary__text">{g.hotwordsSummary}</span>
        <span className="glossary-summary__count" title={`${enabled} 条已纳入热词，共 ${total} 条词条`}>
          {`${enabled}/${total} 热词`}
        </span>
      </div>
      {p?.truncated ? (
        <p className="glossary-summary__warn">{`超出上限；实际提交 ${p.includedTermCount} 个（约 ${p.submittedCharCount} 字），另有 ${p.droppedTermCount} 个未纳入。`}</p>
      ) : null}
      <details className="glossary-summary__details" open={open} onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
        <summary>机制说明与热词预览</summary>
        <p>{`共 ${total} 条词条，${enabled} 条已勾选「纳入下次转写（热词）」；共 ${p?.termCount ?? 0} 个不重复热词。本表影响下次听写；纠错记忆影响当前稿改正。`}</p>
        {p?.preview ? <pre className="glossary-summary__preview">{p.preview}</pre> : null}
      </details>
    </div>
  );
}

function GlossaryTermTable({ g, disabled, compact }: { g: GlossaryController; disabled: boolean; compact: boolean }) {
  const sel = g.selection;
  if (!g.loaded) return <p className="glossary-empty">正在加载…</p>;
  if (g.terms.length === 0 && g.searchQuery.trim() === '') {
    return (
      <div className="glossary-empty">
        <p>转写词汇表为空。添加希望听成的专名/术语，并勾选「纳入下次转写（热词）」。</p>
        <button type="button" className="btn btn--primary" disabled={disabled} onClick={g.openCreate}>
          添加词条
        </button>
      </div>
    );
  }
  if (g.filtered.length === 0) return <p className="glossary-empty">没有匹配的术语。</p>;
  const shownHot = g.shown.filter((t) => t.hotword_enabled).length;
  return (
    <>
      <GlossaryBatchSelectionBars
        sel={sel}
        shownKeys={g.shown.map((t) => t.id)}
        filteredKeys={g.filtered.map((t) => t.id)}
        capNote={`匹配 ${g.filtered.length} 条，列表仅显示前 200 条。`}
        showCap={g.filtered.length > GLOSSARY_LIST_DISPLAY_CAP}
        previewLabels={g.selectedPreviewLabels}
        disabled={disabled}
        onDelete={() => void g.batchDelete()}
        countText={`${g.shown.length} 条 · ${shownHot} 条热词`}
        actions={
          <>
            <button
              type="button"
              className="btn btn--small"
              disabled={disabled || !g.canIncludeHotwords}
              title={g.canIncludeHotwords ? undefined : '所选词条均已纳入热词'}
              onClick={() => void g.batchSetHotword(true)}
            >
              纳入热词
            </button>
            <button
              type="button"
              className="btn btn--small"
              disabled={disabled || !g.canExcludeHotwords}
              title={g.canExcludeHotwords ? undefined : '所选词条均未纳入热词'}
              onClick={() => void g.batchSetHotword(false)}
            >
              移出热词
            </button>
          </>
        }
      />
      <ul className="glossary-rows" aria-label="词条列表">
        {g.shown.map((t) => (
          <GlossaryTermRow key={t.id} t={t} g={g} disabled={disabled} compact={compact} />
        ))}
      </ul>
      {!g.editor.open ? <p className="glossary-hint">点击词条编辑；或点「添加词条」新建。</p> : null}
    </>
  );
}

function GlossaryTermRow({ t, g, disabled, compact }: { t: GlossaryTermDto; g: GlossaryController; disabled: boolean; compact: boolean }) {
  const active = g.editor.open && g.editor.selectedId === t.id;
  return (
    <li className={`glossary-row${active ? ' glossary-row--active' : ''}`}>
      <input
        type="checkbox"
        aria-label={`选择 ${t.term}`}
        checked={g.selection.checkedSet.has(t.id)}
        disabled={disabled}
        onChange={() => g.selection.toggle(t.id)}
      />
      <button type="button" className="glossary-row__open" disabled={disabled} onClick={() => g.openEdit(t)}>
        <span className="glossary-row__term">{t.term}</span>
        {!compact && t.aliases ? <span className="glossary-row__aliases">{cutAliasesForRow(t.aliases)}</span> : null}
      </button>
      <button
        type="button"
        className={`glossary-pill${t.hotword_enabled ? ' glossary-pill--on' : ''}`}
        title={t.hotword_enabled ? '已纳入下次转写（热词），点击移出' : '未纳入下次转写（热词），点击纳入'}
        disabled={disabled}
        onClick={() => void g.toggleRowHotword(t)}
      >
        <IconFlame size={12} aria-hidden="true" />
        {t.hotword_enabled ? '热词' : '未纳入'}
      </button>
    </li>
  );
}

function GlossaryTermEditor({ g, disabled }: { g: GlossaryController; disabled: boolean }) {
  const d = g.editor.draft;
  const edit = g.editor.mode === 'edit';
  return (
    <form
      className="glossary-editor"
      onSubmit={(e) => {
        e.preventDefault();
        void g.saveDraft();
      }}
    >
      <label className="field-label" htmlFor="glossary-term">
        主术语
      </label>
      <input id="glossary-term" className="field" placeholder="必填" value={d.term} disabled={disabled} onChange={(e) => g.setDraft({ term: e.target.value })} />
      <label className="glossary-check glossary-check--block">
        <input type="checkbox" checked={d.hotwordEnabled} disabled={disabled} onChange={(e) => g.setDraft({ hotwordEnabled: e.target.checked })} />
        <span>纳入下次转写（热词）</span>
      </label>
      <p className="dialog-note">勾选后主术语与别名会进入下次 ASR 热词串。</p>
      <label className="field-label" htmlFor="glossary-aliases">
        别名
      </label>
      <input
        id="glossary-aliases"
        className="field"
        placeholder="异体字或英文；勿填常听错的错形"
        value={d.aliases}
        disabled={disabled}
        onChange={(e) => g.setDraft({ aliases: e.target.value })}
      />
      <label className="field-label" htmlFor="glossary-domain">
        领域 / 标签
      </label>
      <input id="glossary-domain" className="field" placeholder="如：佛学、医学" value={d.domain} disabled={disabled} onChange={(e) => g.setDraft({ domain: e.target.value })} />
      <label className="field-label" htmlFor="glossary-note">
        备注
      </label>
      <textarea
        id="glossary-note"
        className="field field--area"
        rows={3}
        placeholder="用法说明、出处等"
        value={d.note}
        disabled={disabled}
        onChange={(e) => g.setDraft({ note: e.target.value })}
      />
      <div className="glossary-editor__actions">
        <button type="submit" className="btn btn--primary" disabled={disabled || d.term.trim() === ''}>
          {edit ? '保存修改' : '添加词条'}
        </button>
        <button type="button" className="btn" disabled={disabled} onClick={g.closeEditor}>
          取消
        </button>
        {edit ? (
          <button type="button" className="btn btn--danger glossary-editor__delete" disabled={disabled} onClick={() => void g.deleteFromEditor()}>
            删除词条
          </button>
        ) : null}
      </div>
    </form>
  );
}
