// The editor screen while a file is open, in its first form: the way back,
// "保存", the segment tools, the segment list and the status footer. The
// waveform, playback and the full toolbars join it later.
import { IconArrowLeft } from '@tabler/icons-react';
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import type { SegmentDto } from '../../ipc/types/project';
import type { ProjectControllerApi } from '../../pages/useProjectController';
import { autoSaveFooterLabel, type AutoSaveFooterStatus } from '../../services/editor/segmentPersist';
import { countTranscriptBodyCharacters } from '../../services/text/transcriptCharCount';
import { getTranscriptMultiSelection } from './core/selectionField';
import { bindTranscriptRowHeightPointerDrag } from './core/transcriptRowHeightDrag';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { effectiveTranscriptPrimaryIdx } from './core/transcriptProjection';
import { DeleteSegmentConfirmDialog } from './DeleteSegmentConfirmDialog';
import { EditorSegmentList } from './EditorSegmentList';
import { EditorSegmentListFilterMenu } from './EditorSegmentListFilterMenu';
import { useSegmentListFilter } from './useSegmentListFilter';
import { AutoTranscribeButton } from '../transcribe/AutoTranscribeButton';
import { EditorTranscribeToolbarItems } from '../transcribe/EditorTranscribeToolbarItems';

interface CountedSegments {
  segments: readonly SegmentDto[];
  counts: number[];
  charCount: number;
}

/**
 * Counts the characters of every segment, reusing the count of each segment
 * still at its index in the last list: an edit replaces one segment object.
 * (A WeakMap keyed on segments costs more than counting a fresh file.)
 */
function countSegments(segments: readonly SegmentDto[], last: CountedSegments | null): CountedSegments {
  const counts = new Array<number>(segments.length);
  let charCount = 0;
  for (let i = 0; i < segments.length; i += 1) {
    const s = segments[i]!;
    const n = last && last.segments[i] === s ? last.counts[i]! : countTranscriptBodyCharacters(s.text ?? '');
    counts[i] = n;
    charCount += n;
  }
  return { segments, counts, charCount };
}

/** Segment and character counts; the characters are counted after the frame is painted. */
export function useTranscriptFooterStats(segments: readonly SegmentDto[]): { segmentCount: number; charCount: number } {
  const [counted, setCounted] = useState<CountedSegments | null>(null);
  const last = useRef<CountedSegments | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        last.current = countSegments(segments, last.current);
        setCounted(last.current);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, [segments]);
  return { segmentCount: segments.length, charCount: counted?.charCount ?? 0 };
}

const numberFormat = new Intl.NumberFormat('zh-CN');

const EditorStatusFooter = memo(function EditorStatusFooter(p: { status: AutoSaveFooterStatus; segments: readonly SegmentDto[] }) {
  const stats = useTranscriptFooterStats(p.segments);
  return (
    <footer className="editor-footer">
      <div className="editor-footer__start">
        <span className="editor-footer__autosave" data-autosave-status={p.status}>
          {autoSaveFooterLabel(p.status)}
        </span>
      </div>
      <div className="editor-footer__centre" aria-live="polite" />
      <div className="editor-footer__end">
        {stats.segmentCount} 条语段 · {numberFormat.format(stats.charCount)} 字
      </div>
    </footer>
  );
});

/** The editor's current selection: the primary and the selected set. */
function readSelection(fallbackIdx: number): { primary: number; indices: number[] } {
  const view = getTranscriptEditorView();
  const primary = effectiveTranscriptPrimaryIdx(fallbackIdx);
  if (!view) return { primary, indices: [primary] };
  const set = getTranscriptMultiSelection(view.state).selectedSet;
  return { primary, indices: set.size > 0 ? [...set].sort((a, b) => a - b) : [primary] };
}

export function EditorScreen({ controller: c }: { controller: ProjectControllerApi }) {
  const file = c.current?.files.find((f) => f.id === c.currentFileId) ?? null;
  const projectName = c.current?.name?.trim() || '未命名项目';
  const fileName = file?.name?.trim() || '未命名文件';
  const filter = useSegmentListFilter(c.currentFileId, c.segments);
  const ops = c.segmentOps;
  const hasSegments = c.segments.length > 0;
  const onSelectSegment = c.selectSegmentFromList;
  // The transcript font size lives here until the display preferences hold it.
  const [fontPx, setFontPx] = useState(16);
  const fontPxRef = useRef(fontPx);
  fontPxRef.current = fontPx;
  const rowHeightDragFromDom = useCallback(
    (target: Element, event: PointerEvent) => void bindTranscriptRowHeightPointerDrag(target, event, fontPxRef.current, setFontPx),
    [],
  );
  const updateSegmentText = c.segmentOps.updateSegmentText;

  const split = () => ops.splitAtSelection(readSelection(c.selectedIdx).primary);
  const merge = () => {
    const { primary, indices } = readSelection(c.selectedIdx);
    const lo = indices[0]!;
    const hi = indices[indices.length - 1]!;
    if (indices.length > 1 && hi - lo === indices.length - 1) ops.mergeSegmentRange(lo, hi);
    else ops.mergeWithNext(primary);
  };
  const remove = () => c.requestDeleteSelectedIndices(readSelection(c.selectedIdx).indices);
  const insert = () => ops.insertSegmentAfter(readSelection(c.selectedIdx).primary, file?.duration_sec ?? 0);

  return (
    <section className="editor-surface editor-screen" data-open-file-id={c.currentFileId ?? ''}>
      <header className="editor-surface__topbar editor-toolbar">
        <nav className="editor-nav" aria-label="文件导航">
          <button
            type="button"
            className="icon-button"
            aria-label="返回项目文件列表"
            title="返回项目文件列表"
            disabled={c.busy}
            onClick={() => void c.closeFile()}
          >
            <IconArrowLeft size={18} aria-hidden />
          </button>
          <button type="button" className="link-button editor-nav__project" title={`返回项目：${projectName}`} disabled={c.busy} onClick={() => void c.closeFile()}>
            {projectName}
          </button>
          <span className="editor-nav__sep">/</span>
          {c.hasUnsavedFileEdits ? <span className="editor-nav__dirty" title="有未保存修改" aria-label="有未保存修改" /> : null}
          <h1 className="editor-surface__title">{fileName}</h1>
        </nav>
        <div className="editor-toolbar__actions">
          <EditorTranscribeToolbarItems controller={c} />
          <button type="button" className="btn btn--small btn--primary" disabled={c.busy} onClick={() => void c.saveSegments()}>
            保存
          </button>
        </div>
      </header>
      <div className="editor-workbench" role="toolbar" aria-label="语段编辑">
        <div className="editor-workbench__group" aria-label="转录与编辑">
          <AutoTranscribeButton controller={c} />
          <button type="button" className="btn btn--small" disabled={c.busy || !hasSegments} onClick={split}>
            拆分
          </button>
          <button type="button" className="btn btn--small" disabled={c.busy || c.segments.length < 2} onClick={merge}>
            合并
          </button>
          <button type="button" className="btn btn--small" disabled={c.busy || !hasSegments} onClick={insert}>
            插入
          </button>
          <button type="button" className="btn btn--small" disabled={c.busy || !hasSegments} onClick={remove}>
            删除
          </button>
        </div>
        <EditorSegmentListFilterMenu api={filter} totalCount={c.segments.length} busy={c.busy} />
      </div>
      {c.error ? (
        <p className="editor-error" role="alert">
          {c.error}
        </p>
      ) : null}
      <EditorSegmentList
        fileId={c.currentFileId}
        segments={c.segments}
        selectedIdx={c.selectedIdx}
        selectedIdxRef={c.selectedIdxRef}
        busy={c.busy}
        fontPx={fontPx}
        rowHeightDragFromDom={rowHeightDragFromDom}
        filter={filter}
        updateSegmentText={updateSegmentText}
        onSelectSegment={onSelectSegment}
      />
      <EditorStatusFooter status={c.autoSaveStatus} segments={c.segments} />
      <DeleteSegmentConfirmDialog pending={c.pendingSegmentDelete} onConfirm={c.confirmDeleteSegment} onCancel={c.cancelDeleteSegment} />
    </section>
  );
}
