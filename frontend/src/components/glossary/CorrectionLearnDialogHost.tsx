// Mounts the manual-pair and learn-prompt dialogs once for the workspace;
// the editor reaches them through the two functions below.
import { useEffect } from 'react';
import { GlossaryLearnPromptDialog, ManualCorrectionMemoryDialog } from './CorrectionLearnDialogs';
import { useGlossaryLearnPromptController, useManualCorrectionMemoryDialog } from './useCorrectionLearnDialogs';

let host: { open: (wrong: string) => void; check: (rightForms: readonly string[]) => Promise<void> } | null = null;

/** Opens "纳入更正记忆" for a selected text (the editor's selection menu and shortcut). */
export function openManualCorrectionMemory(wrong: string): void {
  host?.open(wrong);
}

/** Offers right forms just learned by a save for the glossary. */
export function checkGlossaryLearnAfterSave(rightForms: readonly string[]): Promise<void> {
  return host ? host.check(rightForms) : Promise.resolve();
}

export function CorrectionLearnDialogHost({ busy, setError }: { busy: boolean; setError: (text: string) => void }) {
  const learn = useGlossaryLearnPromptController({ setError });
  const manual = useManualCorrectionMemoryDialog({ busy, setError, checkGlossaryLearnAfterSave: learn.checkGlossaryLearnAfterSave });
  const { openManualCorrectionMemoryDialog } = manual;
  const { checkGlossaryLearnAfterSave: check } = learn;
  useEffect(() => {
    const mine = { open: openManualCorrectionMemoryDialog, check };
    host = mine;
    return () => {
      if (host === mine) host = null;
    };
  }, [openManualCorrectionMemoryDialog, check]);
  return (
    <>
      <ManualCorrectionMemoryDialog m={manual} busy={busy} />
      <GlossaryLearnPromptDialog l={learn} />
    </>
  );
}
