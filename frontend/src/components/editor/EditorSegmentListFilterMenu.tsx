// The filter drop-down of the workbench toolbar: stages, frozen state and
// note presence.
import { useEffect, useRef, useState } from 'react';
import { IconChevronDown } from '@tabler/icons-react';
import { SEGMENT_TEXT_STAGES, resolveSegmentStageLabels } from '../../services/editor/segmentTextStage';
import {
  enabledStageCount,
  formatSegmentListFilterTriggerLabel,
  segmentListFilterAnnotationLabel,
  segmentListFilterFrozenLabel,
  type SegmentAnnotationFilter,
  type SegmentFrozenFilter,
} from '../../services/editor/segmentListFilter';
import { TRANSCRIPT_ICON_COMPONENTS } from './transcriptIconComponents';
import type { SegmentListFilterApi } from './useSegmentListFilter';

const ANNOTATION_VALUES: SegmentAnnotationFilter[] = ['all', 'with', 'without'];
const FROZEN_VALUES: SegmentFrozenFilter[] = ['all', 'frozen', 'unfrozen'];

export interface EditorSegmentListFilterMenuProps {
  api: SegmentListFilterApi;
  totalCount: number;
  busy: boolean;
}

export function EditorSegmentListFilterMenu({ api, totalCount, busy }: EditorSegmentListFilterMenuProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: PointerEvent) => {
      if (!rootRef.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);
  if (totalCount === 0) return null;
  const label = formatSegmentListFilterTriggerLabel(api.filter, { filteredCount: api.isActive ? api.filteredIndices.length : totalCount, totalCount });
  const enabled = enabledStageCount(api.filter);
  return (
    <div className="segment-filter" ref={rootRef}>
      <button
        type="button"
        className={`btn btn--small segment-filter__trigger${api.isActive ? ' is-engaged' : ''}`}
        aria-label="语段列表筛选"
        aria-haspopup="true"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <span className="segment-filter__label">{label}</span>
        <IconChevronDown size={14} aria-hidden />
      </button>
      {open ? (
        <div className="segment-filter__panel" role="group" aria-label="语段筛选选项">
          <fieldset className="segment-filter__section" disabled={busy}>
            <legend>
              阶段 <span className="segment-filter__hint">{enabled}/5</span>
            </legend>
            {SEGMENT_TEXT_STAGES.map((stage) => {
              const Icon = TRANSCRIPT_ICON_COMPONENTS[stage];
              const l = resolveSegmentStageLabels(stage, 'confirm_edit');
              return (
                <label key={stage} className="segment-filter__option" title={l.tooltip}>
                  <input type="checkbox" checked={api.filter.stages[stage]} onChange={() => api.toggleStage(stage)} />
                  <Icon size={12} aria-hidden />
                  <span>{l.category}</span>
                </label>
              );
            })}
          </fieldset>
          <fieldset className="segment-filter__section" disabled={busy}>
            <legend>
              冻结 <span className="segment-filter__hint">单选</span>
            </legend>
            {FROZEN_VALUES.map((v) => (
              <label key={v} className="segment-filter__option">
                <input type="radio" name="segment-filter-frozen" checked={api.filter.frozen === v} onChange={() => api.setFrozen(v)} />
                <span>{segmentListFilterFrozenLabel(v)}</span>
              </label>
            ))}
          </fieldset>
          <fieldset className="segment-filter__section" disabled={busy}>
            <legend>
              备注 <span className="segment-filter__hint">单选</span>
            </legend>
            {ANNOTATION_VALUES.map((v) => (
              <label key={v} className="segment-filter__option">
                <input type="radio" name="segment-filter-annotation" checked={api.filter.annotation === v} onChange={() => api.setAnnotation(v)} />
                <span>{segmentListFilterAnnotationLabel(v)}</span>
              </label>
            ))}
          </fieldset>
          {api.isActive ? (
            <div className="segment-filter__footer">
              <button
                type="button"
                className="btn btn--small"
                disabled={busy}
                onClick={() => {
                  api.resetFilter();
                  setOpen(false);
                }}
              >
                重置筛选
              </button>
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
