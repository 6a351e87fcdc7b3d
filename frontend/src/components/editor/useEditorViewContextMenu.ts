// The segment context menu of the editor screen: opened from the transcript
// or the waveform, its entries frozen when it opens (and once more when the
// clipboard probe answers), the chosen entry run as its editor command.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { ProjectControllerApi } from '../../contracts/projectController';
import {
  buildSegmentRowContextMenuItems,
  parseFontFamilyFromContextMenuKey,
  parseFontSizeFromContextMenuKey,
  type SegmentContextMenuOpen,
  type SegmentMenuAppearance,
  type SegmentMenuItem,
} from '../../services/editor/segmentContextMenuModel';
import type { EditorCommandArgs, EditorCommandId, EditorCommands } from '../../services/shortcuts/editorCommands';
import { selectionStore } from '../../stores/selectionStore';
import { useControllerState } from '../../hooks/useControllerState';
import { readClipboardHasText } from './core/transcriptClipboard';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { returnFocusToTranscript } from '../ui/dialogFocusReturn';

export interface EditorContextMenuDeps {
  controller: ProjectControllerApi;
  commands: EditorCommands;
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

/** The entries that are editor commands; the row's index goes with those that act on one row. */
const MENU_COMMANDS: Readonly<Record<string, { id: EditorCommandId; onRow?: true }>> = {
  editAnnotation: { id: 'workflow.segmentAnnotation', onRow: true },
  toggleFreeze: { id: 'segment.freezeToggle', onRow: true },
  copyText: { id: 'edit.copy' },
  cutText: { id: 'edit.cut' },
  pasteText: { id: 'edit.paste' },
  addCorrectionMemory: { id: 'workflow.addCorrectionMemory' },
  delete: { id: 'segment.delete', onRow: true },
  mergePrev: { id: 'segment.mergePrev', onRow: true },
  mergeNext: { id: 'segment.mergeNext', onRow: true },
  mergeRange: { id: 'segment.mergeNext' },
  splitAtPointer: { id: 'segment.splitPlayhead' },
  markFirstProof: { id: 'segment.markFirstProof', onRow: true },
  markFinalized: { id: 'segment.markFinalized', onRow: true },
};

function readSelection() {
  const s = selectionStore.getState();
  return { lo: s.selectionLo, hi: s.selectionHi, count: s.selectionCount, contiguous: s.isContiguousSelection, indices: s.selectedIndicesArray };
}

export function useEditorViewContextMenu(deps: EditorContextMenuDeps): EditorContextMenu {
  const [req, setReq] = useState<SegmentContextMenuOpen | null>(null);
  const [clipboardHasText, setClipboardHasText] = useState(false);
  const [items, setItems] = useState<SegmentMenuItem[]>([]);
  // The transcript had the keyboard when the menu took it: it gets it back when the menu closes.
  const caretHadFocus = useRef(false);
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
    [c, deps.appearance],
  );

  const open = useCallback(
    (r: SegmentContextMenuOpen) => {
      if (c.busy) return;
      deps.applySelection(r.segmentIdx);
      const first = build(r, false);
      if (first.length === 0) return;
      const view = getTranscriptEditorView();
      // Not view.hasFocus: that also asks whether the window has the focus.
      caretHadFocus.current = view !== null && view.contentDOM.contains(document.activeElement);
      view?.contentDOM.blur();
      setClipboardHasText(false);
      setItems(first);
      setReq(r);
      // Paste shows once the probe answers.
      void readClipboardHasText().then((has) => {
        if (!has) return;
        setClipboardHasText(true);
      });
    },
    [build, c, deps],
  );

  // Refrozen once when the probe answers, not on every autosave.
  useEffect(() => {
    if (req && clipboardHasText) setItems(build(req, true));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clipboardHasText]);

  // Closed by Escape, a press outside or a choice: the next keys go to the
  // caret again, unless a dialog the choice opened or a press elsewhere took
  // the focus (they would otherwise go to the page body and be lost).
  const close = useCallback(() => {
    setReq(null);
    if (!caretHadFocus.current) return;
    caretHadFocus.current = false;
    returnFocusToTranscript();
  }, []);

  // Work starting closes the menu.
  const busy = useControllerState(c, (c) => c.busy);
  useEffect(() => {
    if (busy) setReq(null);
  }, [busy]);

  const choose = useCallback(
    (key: string) => {
      if (!req) return;
      const family = parseFontFamilyFromContextMenuKey(key);
      const size = parseFontSizeFromContextMenuKey(key);
      if (family !== null) return deps.setFontFamily(family);
      if (size !== null) return deps.setFontPx(size);
      if (key === 'toggleBold') return deps.setFontWeight(deps.appearance.fontWeight < 700 ? 700 : 500);
      if (key === 'toggleItalic') return deps.setFontItalic(!deps.appearance.italic);
      const entry = MENU_COMMANDS[key];
      if (!entry) return;
      // The range entry was offered for a contiguous selection only.
      if (key === 'mergeRange' && !readSelection().contiguous) return;
      const args: EditorCommandArgs = entry.onRow ? { at: req.segmentIdx } : {};
      if (key === 'splitAtPointer') args.timeSec = req.pointerTimeSec;
      if (key === 'addCorrectionMemory') args.text = req.selectionText;
      deps.commands.run(entry.id, args, 'contextMenu');
    },
    [req, deps],
  );

  const menu = useMemo(() => (req ? { ...req, items } : null), [req, items]);
  return { menu, open, close, choose };
}
