// The segment context menu of the editor screen: opened from the transcript
// or the waveform, its entries frozen when it opens (and once more when the
// clipboard probe answers), the chosen key dispatched to the controller.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { ProjectControllerApi } from '../../contracts/projectController';
import {
  buildSegmentRowContextMenuItems,
  parseFontFamilyFromContextMenuKey,
  parseFontSizeFromContextMenuKey,
  type SegmentContextMenuOpen,
  type SegmentMenuAppearance,
  type SegmentMenuItem,
} from '../../services/editor/segmentContextMenuModel';
import { selectionStore } from '../../stores/selectionStore';
import { openManualCorrectionMemory } from '../glossary/CorrectionLearnDialogHost';
import { copyTranscriptSelection, cutTranscriptSelection, pasteTranscriptClipboard, readClipboardHasText } from './core/transcriptClipboard';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';

export interface EditorContextMenuDeps {
  controller: ProjectControllerApi;
  appearance: SegmentMenuAppearance;
  setFontFamily(family: string): void;
  setFontWeight(weight: 500 | 700): void;
  setFontItalic(italic: boolean): void;
  setFontPx(px: number): void;
  /** Selects the clicked row unless it is inside the selection. */
  applySelection(idx: number): void;
}

export interface EditorContextMenu {
  menu: (SegmentContextMenuOpen & { items: SegmentMenuItem[] }) | null;
  open(req: SegmentContextMenuOpen): void;
  close(): void;
  choose(key: string): void;
}

function readSelection() {
  const s = selectionStore.getState();
  return { lo: s.selectionLo, hi: s.selectionHi, count: s.selectionCount, contiguous: s.isContiguousSelection, indices: s.selectedIndicesArray };
}

export function useEditorViewContextMenu(deps: EditorContextMenuDeps): EditorContextMenu {
  const [req, setReq] = useState<SegmentContextMenuOpen | null>(null);
  const [clipboardHasText, setClipboardHasText] = useState(false);
  const [items, setItems] = useState<SegmentMenuItem[]>([]);
  const c = deps.controller;

  const build = useCallback(
    (r: SegmentContextMenuOpen, clip: boolean) =>
      buildSegmentRowContextMenuItems({
        segmentIdx: r.segmentIdx,
        segments: c.segments,
        busy: c.busy,
        pointerTimeSec: r.pointerTimeSec,
        origin: r.origin,
        selectionText: r.selectionText,
        clipboardHasText: clip,
        appearance: deps.appearance,
        selection: readSelection(),
      }),
    [c.segments, c.busy, deps.appearance],
  );

  const open = useCallback(
    (r: SegmentContextMenuOpen) => {
      if (c.busy) return;
      deps.applySelection(r.segmentIdx);
      const first = build(r, false);
      if (first.length === 0) return;
      getTranscriptEditorView()?.contentDOM.blur();
      setClipboardHasText(false);
      setItems(first);
      setReq(r);
      // Paste shows once the probe answers.
      void readClipboardHasText().then((has) => {
        if (!has) return;
        setClipboardHasText(true);
      });
    },
    [build, c.busy, deps],
  );

  // Refrozen once when the probe answers, not on every autosave.
  useEffect(() => {
    if (req && clipboardHasText) setItems(build(req, true));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clipboardHasText]);

  const close = useCallback(() => setReq(null), []);

  // Work starting closes the menu.
  useEffect(() => {
    if (c.busy) setReq(null);
  }, [c.busy]);

  const choose = useCallback(
    (key: string) => {
      if (!req) return;
      const idx = req.segmentIdx;
      const sel = readSelection();
      const multi = sel.count > 1;
      const view = getTranscriptEditorView();
      const family = parseFontFamilyFromContextMenuKey(key);
      const size = parseFontSizeFromContextMenuKey(key);
      if (family !== null) return deps.setFontFamily(family);
      if (size !== null) return deps.setFontPx(size);
      switch (key) {
        case 'editAnnotation':
          return c.segmentMarks.openSegmentAnnotationDialog(idx);
        case 'toggleFreeze':
          return void c.segmentMarks.toggleSegmentFrozen(multi ? undefined : idx);
        case 'copyText':
        case 'cutText':
        case 'pasteText':
          if (c.busy || !view) return;
          if (key === 'copyText') void copyTranscriptSelection(view);
          else if (key === 'cutText') void cutTranscriptSelection(view);
          else void pasteTranscriptClipboard(view);
          return;
        case 'addCorrectionMemory':
          if (req.selectionText.trim()) openManualCorrectionMemory(req.selectionText);
          return;
        case 'toggleBold':
          return deps.setFontWeight(deps.appearance.fontWeight < 700 ? 700 : 500);
        case 'toggleItalic':
          return deps.setFontItalic(!deps.appearance.italic);
        case 'delete':
          if (!multi) return c.requestDeleteSegmentAt(idx);
          if (sel.contiguous) return c.requestDeleteSelection(sel.lo, sel.hi);
          return c.requestDeleteSelectedIndices(sel.indices);
        case 'mergePrev':
          return void c.mergeWithPrev(idx);
        case 'mergeNext':
          return void c.mergeWithNext(idx);
        case 'mergeRange':
          if (sel.contiguous) c.mergeSegmentRange(sel.lo, sel.hi);
          return;
        case 'splitAtPointer':
          return void c.splitAtPlayhead(req.pointerTimeSec);
        case 'markFirstProof':
          return void c.markSegmentFirstProof(idx);
        case 'markFinalized':
          return void c.markSegmentFinalized(idx);
        default:
          return;
      }
    },
    [req, c, deps],
  );

  const menu = useMemo(() => (req ? { ...req, items } : null), [req, items]);
  return { menu, open, close, choose };
}
