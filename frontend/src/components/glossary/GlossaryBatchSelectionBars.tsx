// The selection chrome shared by the glossary's lists: "全选筛选结果" when
// the list is filtered or capped, the batch bar with the feature's own
// actions between its label and 删除/取消选择, and the select-all row.
import type { ReactNode } from 'react';
import { IndeterminateCheckbox } from './glossaryPieces';
import type { BatchSelection } from './useBatchSelection';

export function GlossaryBatchSelectionBars<K>(p: {
  sel: BatchSelection<K>;
  /** Keys of the rows shown now, and of every row the filter matches. */
  shownKeys: readonly K[];
  filteredKeys: readonly K[];
  /** Shown above the "全选筛选结果" button; omitted when null. */
  capNote: string | null;
  showCap: boolean;
  previewLabels: readonly string[];
  disabled: boolean;
  actions: ReactNode;
  onDelete: () => void;
  countText: string;
}) {
  const { sel, shownKeys, disabled } = p;
  const shown = new Set(shownKeys);
  const checkedShown = shownKeys.filter((k) => sel.checkedSet.has(k)).length;
  const outside = sel.checked.filter((k) => !shown.has(k)).length;
  const n = sel.checked.length;
  return (
    <>
      {p.showCap ? (
        <div className="glossary-cap">
          {p.capNote !== null ? <span>{p.capNote}</span> : null}
          <button type="button" className="btn btn--small" disabled={disabled} onClick={() => sel.setMany(p.filteredKeys, true)}>
            {`全选筛选结果（${p.filteredKeys.length}）`}
          </button>
        </div>
      ) : null}
      {n > 0 ? (
        <div className="glossary-batch" role="region" aria-label="批量操作">
          <span className="glossary-batch__label">
            {p.previewLabels.length > 0 ? `${p.previewLabels.join('、')}${n > p.previewLabels.length ? ` 等 ${n} 条` : ''}` : `已选 ${n} 条`}
            {outside > 0 ? `（含 ${outside} 条不在当前列表）` : ''}
          </span>
          {p.actions}
          <button type="button" className={`btn btn--small${sel.deleteConfirm ? ' btn--danger' : ''}`} disabled={disabled} onClick={p.onDelete}>
            {sel.deleteConfirm ? '确认删除' : '删除'}
          </button>
          <button type="button" className="btn btn--small" disabled={disabled} onClick={sel.clear}>
            取消选择
          </button>
        </div>
      ) : null}
      <div className="glossary-selectbar">
        <IndeterminateCheckbox
          label="全选当前列表"
          checked={checkedShown > 0 && checkedShown === shownKeys.length}
          indeterminate={checkedShown > 0 && checkedShown < shownKeys.length}
          disabled={disabled}
          onChange={(on) => sel.setMany(shownKeys, on)}
        />
        <span className="glossary-selectbar__count">{p.countText}</span>
      </div>
    </>
  );
}
