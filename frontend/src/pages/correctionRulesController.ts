// Rule correction of the open file: the preview of cleaned texts with the
// stable rules applied, the read-only hints, the lexicon health report and
// the write-back of the chosen segments.
import type { CorrectionRulesDialogState, CorrectionRulesController } from '../contracts/delivery';
import { correctionRulesBlockReason } from '../services/delivery/deliveryBlockReasons';
import { createStore } from 'zustand/vanilla';
import { listCorrectionMemory, listStableCorrectionRules } from '../ipc/correctionApi';
import type { SegmentDto } from '../ipc/types/project';
import {
  buildLexiconHealthReport,
  buildStageAPreviewChanges,
  detectStableCorrectionRuleConflicts,
  listLearningCorrectionHintsForSegments,
  parseTranscribeRuleHints,
  toRulePairs,
} from '../services/postprocess/correctionRules';
import { toggleChosenRow, writeBackPreviewChanges, type WriteBackDeps } from './previewWriteBack';

export type CorrectionRulesPreview = Omit<Extract<CorrectionRulesDialogState, { phase: 'preview' }>, 'phase' | 'trigger' | 'selectedSegmentIdxs' | 'focusedSegmentIdx'>;

/** The preview of the given segments from the back end's stable rules and memory. */
export async function loadCorrectionRulesPreview(segments: readonly SegmentDto[], transcribeWarnings: readonly string[]): Promise<CorrectionRulesPreview> {
  const [rules, memory] = await Promise.all([listStableCorrectionRules(), listCorrectionMemory()]);
  const pairs = toRulePairs(rules);
  const { changes, ruleCount, hygieneTouchedCount } = buildStageAPreviewChanges(segments, pairs);
  const readOnlyTranscribeHints = parseTranscribeRuleHints(transcribeWarnings, pairs);
  return {
    changes,
    ruleCount,
    hygieneTouchedCount,
    lexiconHealth: buildLexiconHealthReport(memory, rules, segments),
    readOnlyTranscribeHints,
    readOnlyLearningHints: listLearningCorrectionHintsForSegments(memory, segments, pairs, readOnlyTranscribeHints),
    stableConflicts: detectStableCorrectionRuleConflicts(rules),
  };
}

export function createCorrectionRulesController(deps: WriteBackDeps & { transcribeWarnings(): readonly string[] }): CorrectionRulesController {
  const store = createStore<{ dialog: CorrectionRulesDialogState }>()(() => ({ dialog: { phase: 'closed' } }));
  const { ctx } = deps;
  let seq = 0;
  const set = (dialog: CorrectionRulesDialogState) => store.setState({ dialog });

  return {
    store,
    async open(trigger) {
      const s = ctx.get();
      if (correctionRulesBlockReason(s) !== null) return;
      const mine = ++seq;
      set({ phase: 'loading', trigger });
      ctx.setError('');
      deps.flushSegmentTextDrafts();
      try {
        const preview = await loadCorrectionRulesPreview(ctx.get().segments, deps.transcribeWarnings());
        if (mine !== seq) return;
        if (preview.changes.length === 0) {
          set({
            phase: 'empty',
            trigger,
            readOnlyTranscribeHints: preview.readOnlyTranscribeHints,
            readOnlyLearningHints: preview.readOnlyLearningHints,
            lexiconHealth: preview.lexiconHealth,
          });
          return;
        }
        set({
          phase: 'preview',
          trigger,
          ...preview,
          selectedSegmentIdxs: preview.changes.map((c) => c.segmentIdx),
          focusedSegmentIdx: preview.changes[0]!.segmentIdx,
        });
      } catch (e) {
        if (mine !== seq) return;
        set({ phase: 'closed' });
        ctx.setError(ctx.errorText(e));
      }
    },
    toggle(idx) {
      const d = store.getState().dialog;
      if (d.phase !== 'preview') return;
      set({ ...d, selectedSegmentIdxs: toggleChosenRow(d.selectedSegmentIdxs, idx) });
    },
    focus(idx) {
      const d = store.getState().dialog;
      if (d.phase === 'preview') set({ ...d, focusedSegmentIdx: idx });
    },
    confirm() {
      const d = store.getState().dialog;
      if (d.phase !== 'preview' || d.stableConflicts.length > 0 || d.selectedSegmentIdxs.length === 0) return false;
      const chosen = new Set(d.selectedSegmentIdxs);
      const ok = writeBackPreviewChanges(
        deps,
        d.changes.filter((c) => chosen.has(c.segmentIdx)),
        { aiRevised: false, saveFailedText: '纠错规则已写回，但保存失败，请稍后手动保存。' },
      );
      if (ok) set({ phase: 'closed' });
      return ok;
    },
    cancel() {
      if (ctx.get().busy) return;
      seq += 1;
      set({ phase: 'closed' });
    },
  };
}

