// The inline correction popover of the editor: the stable correction rules
// (read when a file opens and after each save, whose hits change them) give
// the underlines; a click on one, or the key, opens the popover beside the
// word with the right forms; choosing one replaces this occurrence as one
// undo step and saves at once, the pair counted once as a replace-all counts
// it. 「全部替换」 does that for every occurrence in the file; 「忽略」 stops
// underlining the wrong form until another file is opened.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { EditorCorrectPopoverState, InlineCorrectionController } from '../contracts/editing';
import { listCorrectionMemory, listStableCorrectionRules } from '../ipc/correctionApi';
import type { SegmentDto } from '../ipc/types/project';
import type { CorrectionMemoryEntryRow, CorrectionRuleRow } from '../ipc/correctionRecords';
import {
  buildInlineCorrectionSpans,
  inlineCorrectionSuggestions,
  locateWrongForm,
  type InlineCorrectionSpansForText,
  type InlineCorrectionSuggestion,
} from '../services/editor/inlineCorrection';
import { collectLiteralFindMatches, replaceAllDoneToast, replaceAllMatches, replaceRange } from '../services/editor/segmentFindReplace';
import { withManualTranscribeStage } from '../services/editor/segmentStagePersist';
import { toast } from '../services/ui/toast';
import {
  dispatchTranscriptApplyTextsBulk,
  dispatchTranscriptCaretInRow,
  dispatchTranscriptReplaceLineText,
  focusTranscriptEditor,
} from '../components/editor/core/transcriptEditorViewHandle';
import { applySegmentTextChange } from './segmentMutations';
import type { SegmentEditing } from './segmentEditing';
import type { WorkspaceContext } from './workspaceCore';

export const INLINE_CORRECTION_SAVE_FAILED_TEXT = '已替换，但保存失败，请稍后手动保存以写入纠错记忆';

interface InlineCorrectionState {
  rules: readonly CorrectionRuleRow[];
  memory: readonly CorrectionMemoryEntryRow[];
  /** Wrong forms the user chose to ignore in the open file. */
  ignored: ReadonlySet<string>;
  spans: InlineCorrectionSpansForText | null;
  popover: EditorCorrectPopoverState | null;
  suggestions: InlineCorrectionSuggestion[];
}

export interface InlineCorrection extends InlineCorrectionController {
  store: StoreApi<InlineCorrectionState>;
  /** Reads the rules again (a file opened, a save landed). */
  reload(): Promise<void>;
  mount(): () => void;
}

const NONE: readonly never[] = [];
const NO_SUGGESTIONS: InlineCorrectionSuggestion[] = [];

/** Two lists of rows with the same fields in the same order. */
function sameRows<T extends object>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i] as Record<string, unknown>;
    const y = b[i] as Record<string, unknown>;
    for (const k of Object.keys(x)) if (x[k] !== y[k]) return false;
  }
  return true;
}

export function createInlineCorrection(ctx: WorkspaceContext, editing: SegmentEditing): InlineCorrection {
  const store = createStore<InlineCorrectionState>()(() => ({
    rules: NONE,
    memory: NONE,
    ignored: new Set(),
    spans: null,
    popover: null,
    suggestions: NO_SUGGESTIONS,
  }));
  let loadSeq = 0;
  // An opening sets the file and its saved snapshot: one read of the rules
  // serves both, after the opening's frame (the browser's background
  // priority; a task where there is none), not among the opening's work.
  let reloadPending = false;
  const scheduleReload = () => {
    if (reloadPending) return;
    reloadPending = true;
    const run = () => {
      if (!reloadPending) return;
      reloadPending = false;
      void reload();
    };
    const sched = (globalThis as { scheduler?: { postTask?(cb: () => void, o: { priority: 'background' }): unknown } }).scheduler;
    if (sched?.postTask) sched.postTask(run, { priority: 'background' });
    else setTimeout(run, 0);
  };

  const rebuild = (rules: readonly CorrectionRuleRow[], ignored: ReadonlySet<string>) =>
    rules.length === 0 ? null : buildInlineCorrectionSpans(rules, ignored);

  const reload = async () => {
    const mine = ++loadSeq;
    if (!ctx.get().currentFileId) return;
    let rules: CorrectionRuleRow[];
    let memory: CorrectionMemoryEntryRow[];
    try {
      [rules, memory] = await Promise.all([listStableCorrectionRules(), listCorrectionMemory()]);
    } catch {
      // Without rules there are no underlines; the editor works as before.
      return;
    }
    if (mine !== loadSeq) return;
    // The same rules keep the same finder: the editor then has nothing to redraw.
    const s = store.getState();
    const sameRules = sameRows(rules, s.rules);
    if (sameRules && sameRows(memory, s.memory)) return;
    store.setState({ rules, memory, spans: sameRules ? s.spans : rebuild(rules, s.ignored) });
  };

  const close = (focusCaret: boolean) => {
    if (store.getState().popover === null) return;
    store.setState({ popover: null, suggestions: [] });
    if (focusCaret) focusTranscriptEditor();
  };

  /** The live list with the editor's texts in it. */
  const liveList = (): SegmentDto[] => {
    editing.mutations.flushTranscriptTextProjection();
    return ctx.get().segments;
  };

  const save = async (wrong: string, right: string) => {
    const saved = await editing.save.saveSegments({ quiet: true, countHits: true, explicitPairs: [{ beforeText: wrong, afterText: right }] });
    // A save that lands reloads the rules (its hit may have made a pair stable).
    if (!saved) toast.warning(INLINE_CORRECTION_SAVE_FAILED_TEXT);
    return saved;
  };

  return {
    store,
    reload,
    get editorSpansForText() {
      return store.getState().spans;
    },
    get editorCorrectPopover() {
      return store.getState().popover;
    },
    get editorCorrectPopoverSuggestions() {
      return store.getState().suggestions;
    },

    openEditorCorrectPopover(target) {
      const s = ctx.get();
      if (s.busy || !s.currentFileId) return false;
      const seg = s.segments[target.segmentIdx];
      if (!seg || seg.frozen) return false;
      const { rules, memory } = store.getState();
      const suggestions = inlineCorrectionSuggestions(target.wrong, rules, memory);
      if (suggestions.length === 0) return false;
      store.setState({ popover: { ...target }, suggestions });
      return true;
    },

    closeEditorCorrectPopover(options) {
      close(options?.focusCaret !== false);
    },

    async applyEditorInlineCorrection(right) {
      const p = store.getState().popover;
      if (!p || ctx.get().busy) return false;
      const list = liveList();
      const seg = list[p.segmentIdx];
      const text = seg?.text ?? '';
      const at = seg && !seg.frozen ? locateWrongForm(text, p.wrong, p.charStart) : null;
      if (!seg || at === null) {
        close(true);
        return false;
      }
      const next = replaceRange(text, at, at + p.wrong.length, right);
      dispatchTranscriptReplaceLineText(p.segmentIdx, next);
      if (!applySegmentTextChange(seg, p.segmentIdx, next, editing.mutations.updateSegmentText)) {
        close(true);
        return false;
      }
      store.setState({ popover: null, suggestions: [] });
      // The caret right after the new form, so typing goes on from there.
      dispatchTranscriptCaretInRow(p.segmentIdx, at + right.length);
      return save(p.wrong, right);
    },

    async replaceAllEditorCorrection(right) {
      const p = store.getState().popover;
      if (!p || ctx.get().busy) return false;
      const list = liveList();
      const matches = collectLiteralFindMatches(list, p.wrong);
      const changed = replaceAllMatches(list, matches, right);
      close(true);
      if (changed.size === 0) return false;
      editing.undo.pushUndo();
      dispatchTranscriptApplyTextsBulk([...changed].map(([segmentIdx, text]) => ({ segmentIdx, text })));
      editing.publish.publishTextBulk(list.map((seg, i) => (changed.has(i) ? { ...withManualTranscribeStage({ ...seg, text: changed.get(i)! }), finalize_via: null } : seg)));
      const saved = await save(p.wrong, right);
      if (saved) {
        const done = replaceAllDoneToast(matches.length, p.wrong, right);
        toast.success(done.text);
      }
      return saved;
    },

    ignoreEditorCorrection() {
      const p = store.getState().popover;
      if (!p) return;
      const ignored = new Set(store.getState().ignored);
      ignored.add(p.wrong);
      store.setState({ ignored, spans: rebuild(store.getState().rules, ignored) });
      close(true);
    },

    mount() {
      // A file opened (or closed): its rules, no popover, nothing ignored.
      const stopFile = ctx.store.subscribe((s, prev) => {
        if (s.currentFileId === prev.currentFileId) return;
        loadSeq += 1;
        // Rules are the same for every file; only an ignored form changes the finder.
        const cur = store.getState();
        const ignored = cur.ignored.size === 0 ? cur.ignored : new Set<string>();
        const spans = ignored === cur.ignored ? cur.spans : rebuild(cur.rules, ignored);
        if (cur.popover !== null || cur.suggestions.length > 0 || spans !== cur.spans) store.setState({ popover: null, suggestions: NO_SUGGESTIONS, ignored, spans });
        if (s.currentFileId) scheduleReload();
      });
      // Busy work (a transcription, a restore) closes the popover.
      const stopBusy = ctx.store.subscribe((s, prev) => {
        if (s.busy && !prev.busy) close(false);
      });
      // Every save may have counted hits: a pair may have become stable.
      const stopSaved = editing.dirty.store.subscribe(() => scheduleReload());
      if (ctx.get().currentFileId) void reload();
      return () => {
        stopFile();
        stopBusy();
        stopSaved();
        reloadPending = false;
      };
    },
  };
}
