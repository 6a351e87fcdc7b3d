// Stable right forms of the correction memory recommended for the glossary;
// adopted ones become hot-word terms, dismissed ones never show again.
import { useCallback, useEffect, useState } from 'react';
import { listGlossaryMineCandidates } from '../../ipc/correctionApi';
import { addGlossaryTerm } from '../../ipc/glossaryApi';
import type { GlossaryLearnPromptRow } from '../../ipc/correctionRecords';
import { dismissGlossaryPrompts, readDismissedGlossaryPrompts } from '../../services/glossary/glossaryPromptDismiss';
import { humanizeInvokeError } from '../../services/ui/humanizeInvokeError';
import { showToast } from '../../services/ui/toast';

export function mineNoteOf(r: GlossaryLearnPromptRow): string {
  const sample = r.sampleBefore.trim();
  return `纠错记忆推荐 · 命中 ${r.hitCount} 次${sample !== '' && sample !== r.afterText ? ` · 例 ${sample}→${r.afterText}` : ''}`;
}

export function useGlossaryMineController({ onGlossaryChanged }: { onGlossaryChanged: () => Promise<void> | void }) {
  const [rows, setRows] = useState<GlossaryLearnPromptRow[]>([]);
  const [loadError, setLoadError] = useState('');
  const [busy, setBusy] = useState(false);
  const [checked, setChecked] = useState<string[]>([]);

  const refresh = useCallback(async () => {
    try {
      const dismissed = readDismissedGlossaryPrompts();
      const next = (await listGlossaryMineCandidates()).filter((r) => r.afterText.trim() !== '' && !dismissed.has(r.afterText.trim()));
      setRows(next);
      setLoadError('');
      const remaining = new Set(next.map((r) => r.afterText));
      setChecked((c) => c.filter((k) => remaining.has(k)));
    } catch (err) {
      setLoadError(humanizeInvokeError(err));
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const dismiss = useCallback((keys: readonly string[]) => {
    if (keys.length === 0) return;
    dismissGlossaryPrompts(keys);
    const drop = new Set(keys);
    setRows((rs) => rs.filter((r) => !drop.has(r.afterText)));
    setChecked((c) => c.filter((k) => !drop.has(k)));
  }, []);

  const adopt = useCallback(
    async (targets: readonly GlossaryLearnPromptRow[]) => {
      if (targets.length === 0) return;
      setBusy(true);
      const ok: string[] = [];
      let failure: string | null = null;
      try {
        for (const r of targets) {
          try {
            await addGlossaryTerm({ term: r.afterText.trim(), aliases: '', domain: '', note: mineNoteOf(r), hotwordEnabled: true });
            ok.push(r.afterText);
          } catch (err) {
            failure = humanizeInvokeError(err);
            break;
          }
        }
        dismiss(ok);
        await onGlossaryChanged();
        await refresh();
      } finally {
        setBusy(false);
      }
      if (failure !== null) {
        setLoadError(failure);
        showToast('warning', `采纳失败：${ok.length}/${targets.length} 成功。${failure}`);
      } else if (ok.length === 1) {
        showToast('success', `已将「${ok[0]!.trim()}」加入术语表并纳入热词`);
      } else {
        showToast('success', `已将 ${ok.length} 条加入术语表并纳入热词`);
      }
    },
    [dismiss, onGlossaryChanged, refresh],
  );

  const toggleChecked = useCallback((key: string) => setChecked((c) => (c.includes(key) ? c.filter((k) => k !== key) : [...c, key])), []);
  const toggleAll = useCallback(() => setChecked((c) => (c.length === rows.length ? [] : rows.map((r) => r.afterText))), [rows]);

  return {
    rows,
    loadError,
    busy,
    checked,
    refresh,
    toggleChecked,
    toggleAll,
    adoptChecked: () => adopt(rows.filter((r) => checked.includes(r.afterText))),
    dismissChecked: () => dismiss(checked),
    adoptOne: (r: GlossaryLearnPromptRow) => adopt([r]),
    dismissOne: (r: GlossaryLearnPromptRow) => dismiss([r.afterText]),
  };
}

export type GlossaryMineController = ReturnType<typeof useGlossaryMineController>;
