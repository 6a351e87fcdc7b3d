// Two small flows around the correction memory in the editor: a pair added
// by hand from a text selection, and the prompt that offers a just-learned
// right form for the glossary.
import { useCallback, useRef, useState } from 'react';
import { listGlossaryLearnPrompts, saveCorrectionMemory } from '../../ipc/correctionApi';
import { addGlossaryTerm } from '../../ipc/glossaryApi';
import type { GlossaryLearnPromptRow } from '../../ipc/correctionRecords';
import { dismissGlossaryPrompts, readDismissedGlossaryPrompts } from '../../services/glossary/glossaryPromptDismiss';
import { formatPromoteToast, validateManualCorrectionMemoryPair, type PromoteOutcome } from '../../services/glossary/manualCorrectionMemory';
import { humanizeInvokeError } from '../../services/ui/humanizeInvokeError';
import { showToast } from '../../services/ui/toast';

const rejectionText = (err: unknown) => humanizeInvokeError(err);
const alreadyThere = (err: unknown) => rejectionText(err).includes('已存在');

/** Adds right forms to the glossary as hot-word terms; "已存在" counts as present. */
export async function promoteAfterTextsToGlossary(texts: readonly string[]): Promise<PromoteOutcome> {
  const unique = [...new Set(texts.map((t) => t.trim()).filter((t) => t !== ''))];
  const out: PromoteOutcome = { added: [], existing: [], failed: [] };
  for (const term of unique) {
    try {
      await addGlossaryTerm({ term, aliases: '', domain: '', note: '纳入记忆时加入转写词汇表', hotwordEnabled: true });
      out.added.push(term);
    } catch (err) {
      (alreadyThere(err) ? out.existing : out.failed).push(term);
    }
  }
  return out;
}

export type GlossaryLearnDialogState = { kind: 'closed' } | { kind: 'prompt'; rows: GlossaryLearnPromptRow[] };

export function learnNoteOf(r: GlossaryLearnPromptRow): string {
  const sample = r.sampleBefore.trim();
  return `手改记忆 ${r.hitCount} 次${sample !== '' && sample !== r.afterText ? ` · 例 ${sample}→${r.afterText}` : ''}`;
}

export function useGlossaryLearnPromptController({ setError }: { setError: (text: string) => void }) {
  const [glossaryLearnDialog, setDialog] = useState<GlossaryLearnDialogState>({ kind: 'closed' });

  const removeRow = useCallback((row: GlossaryLearnPromptRow) => {
    dismissGlossaryPrompts([row.afterText]);
    setDialog((d) => {
      if (d.kind !== 'prompt') return d;
      const rows = d.rows.filter((r) => r.afterText !== row.afterText);
      return rows.length === 0 ? { kind: 'closed' } : { kind: 'prompt', rows };
    });
  }, []);

  const checkGlossaryLearnAfterSave = useCallback(async (rightForms: readonly string[]) => {
    const wanted = new Set(rightForms.map((r) => r.trim()).filter((r) => r !== ''));
    if (wanted.size === 0) return;
    try {
      const dismissed = readDismissedGlossaryPrompts();
      const rows = (await listGlossaryLearnPrompts()).filter((r) => wanted.has(r.afterText.trim()) && !dismissed.has(r.afterText.trim()));
      if (rows.length > 0) setDialog({ kind: 'prompt', rows });
    } catch {
      // a prompt is a suggestion: no error when it cannot be fetched
    }
  }, []);

  const confirmAddToGlossary = useCallback(
    async (row: GlossaryLearnPromptRow) => {
      const term = row.afterText.trim();
      try {
        await addGlossaryTerm({ term, aliases: '', domain: '', note: learnNoteOf(row), hotwordEnabled: true });
        removeRow(row);
        showToast('success', `已将「${term}」加入术语表`);
      } catch (err) {
        if (alreadyThere(err)) {
          removeRow(row);
          showToast('info', `「${term}」已在术语表中`);
        } else {
          setError(rejectionText(err));
        }
      }
    },
    [removeRow, setError],
  );

  return {
    glossaryLearnDialog,
    checkGlossaryLearnAfterSave,
    dismissGlossaryLearnPrompt: removeRow,
    confirmAddToGlossary,
    closeGlossaryLearnPrompt: useCallback(() => setDialog({ kind: 'closed' }), []),
  };
}

export type ManualCorrectionMemoryState = { kind: 'closed' } | { kind: 'confirm'; wrong: string; right: string; alsoAddToGlossary: boolean };

export function useManualCorrectionMemoryDialog(opts: {
  busy: boolean;
  setError: (text: string) => void;
  checkGlossaryLearnAfterSave: (rightForms: readonly string[]) => Promise<void> | void;
}) {
  const [state, setState] = useState<ManualCorrectionMemoryState>({ kind: 'closed' });
  const [dialogError, setDialogError] = useState('');
  const [saving, setSaving] = useState(false);
  const stateRef = useRef(state);
  stateRef.current = state;

  const openManualCorrectionMemoryDialog = useCallback((wrong: string) => {
    if (wrong.trim() === '') return;
    setDialogError('');
    setState({ kind: 'confirm', wrong, right: '', alsoAddToGlossary: false });
  }, []);

  const confirmManualCorrectionMemory = useCallback(async () => {
    const s = stateRef.current;
    if (s.kind !== 'confirm' || opts.busy || saving) return;
    const check = validateManualCorrectionMemoryPair(s.wrong, s.right);
    if (!check.ok) {
      setDialogError(check.error);
      return;
    }
    setSaving(true);
    try {
      await saveCorrectionMemory({ wrong: check.wrong, right: check.right, acceptedAsRule: false });
      if (s.alsoAddToGlossary) {
        const t = formatPromoteToast(await promoteAfterTextsToGlossary([check.right]));
        if (t) showToast(t.variant, t.text);
      }
      // Quoted as typed; the memory keeps the pair without its spaces and punctuation.
      showToast('success', `已纳入纠错记忆：「${s.wrong.trim()}」→「${s.right.trim()}」`);
      setState({ kind: 'closed' });
      await opts.checkGlossaryLearnAfterSave([check.right]);
    } catch (err) {
      const text = rejectionText(err);
      setDialogError(text);
      opts.setError(text);
    } finally {
      setSaving(false);
    }
  }, [opts, saving]);

  return {
    manualCorrectionMemory: state,
    manualCorrectionMemoryError: dialogError,
    manualCorrectionMemorySaving: saving,
    openManualCorrectionMemoryDialog,
    closeManualCorrectionMemoryDialog: useCallback(() => setState({ kind: 'closed' }), []),
    setManualCorrectionRight: useCallback((right: string) => setState((s) => (s.kind === 'confirm' ? { ...s, right } : s)), []),
    setManualCorrectionAlsoGlossary: useCallback((on: boolean) => setState((s) => (s.kind === 'confirm' ? { ...s, alsoAddToGlossary: on } : s)), []),
    confirmManualCorrectionMemory,
  };
}

export type ManualCorrectionMemoryController = ReturnType<typeof useManualCorrectionMemoryDialog>;
export type GlossaryLearnPromptController = ReturnType<typeof useGlossaryLearnPromptController>;
