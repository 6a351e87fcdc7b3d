// The note of one segment: typing stays in the dialog until "保存"; a blank
// note clears it.
import { useStore } from 'zustand';
import type { SegmentDto } from '../../ipc/types/project';
import type { SegmentMarks } from '../../contracts/editing';
import { CompactFloatingDialog } from '../ui/CompactFloatingDialog';
import { formatMinutesClock } from '../../utils/formatMediaTime';

const PREVIEW_MAX = 120;

/** The segment's text with white space collapsed, cut to 120 characters. */
export function annotationDialogPreview(text: string | null | undefined): string {
  const t = (text ?? '').replace(/\s+/g, ' ').trim();
  if (t === '') return '（空）';
  const chars = Array.from(t);
  return chars.length > PREVIEW_MAX ? `${chars.slice(0, PREVIEW_MAX - 1).join('')}…` : t;
}

export function SegmentAnnotationDialog({ marks, segments, busy }: { marks: SegmentMarks; segments: readonly SegmentDto[]; busy: boolean }) {
  const st = useStore(marks.store);
  const dlg = st.segmentAnnotationDialog;
  if (dlg.kind !== 'edit') return null;
  const seg = segments[dlg.segmentIdx];
  const locked = busy || st.segmentAnnotationSaving;
  const close = () => {
    if (!locked) marks.closeSegmentAnnotationDialog();
  };
  return (
    <CompactFloatingDialog
      id="segment-annotation"
      title={dlg.hadAnnotation ? '编辑备注' : '添加备注'}
      open
      defaultWidth={460}
      fitKind="autoFit"
      onClose={close}
      canClose={() => !locked}
      footerAlign="between"
      footer={
        <>
          <span>
            {dlg.hadAnnotation ? (
              <button type="button" className="btn btn--small btn--danger" disabled={locked} onClick={() => void marks.clearSegmentAnnotation()}>
                清除备注
              </button>
            ) : null}
          </span>
          <span className="segment-annotation__actions">
            <button type="button" className="btn btn--small" disabled={locked} onClick={close}>
              取消
            </button>
            <button type="button" className="btn btn--small btn--primary" disabled={locked} onClick={() => void marks.saveSegmentAnnotation()}>
              保存
            </button>
          </span>
        </>
      }
    >
      <div className="segment-annotation">
        <p className="segment-annotation__meta">
          语段 {dlg.segmentIdx + 1}
          {seg ? ` · ${formatMinutesClock(seg.start_sec)} – ${formatMinutesClock(seg.end_sec)}` : ''}
        </p>
        <p className="segment-annotation__text">{annotationDialogPreview(seg?.text)}</p>
        <label className="segment-annotation__field">
          <span>备注内容</span>
          <textarea
            className="segment-annotation__input"
            aria-label="备注内容"
            placeholder="背景说明、待核对项、引用来源等…"
            value={dlg.draft}
            autoFocus
            onChange={(e) => marks.setSegmentAnnotationDraft(e.target.value)}
          />
        </label>
        {st.annotationError ? (
          <p className="segment-annotation__error" role="alert">
            {st.annotationError}
          </p>
        ) : null}
      </div>
    </CompactFloatingDialog>
  );
}
