// Mounts the manual-pair and learn-prompt dialogs once for the workspace;
// the editor reaches them through the two functions below.
import { useEffect } from 'react';
import { GlossaryLearnPromptDialog, ManualCorrectionMemoryDialog } from './CorrectionLearnDialogs';
import { useGlossaryLearnPromptController, useManualCorrectionMemoryDialog } from './useCorrectionLearnDialogs';
import { fillPageSlot, pageSlot } from '../../services/pageSlots';


/** Opens "纳入更正记忆" for a selected text (the editor's selection menu and shortcut). */
export function openManualCorrectionMemory(wrong: string): void {
  pageSlot('correctionLearnHost')?.open(wrong);
}

/** Offers right forms just learned by a save for the glossary. */
export function checkGlossaryLearnAfterSave(rightForms: readonly string[]): Promise<void> {
  const host = pageSlot('correctionLearnHost');
  return host ? host.check(rightForms) : Promise.resolve();
}

export function CorrectionLearnDialogHost({ busy, setError }: { busy: boolean; setError: (text: string) => void }) {
  const learn = useGlossaryLearnPromptController({ setError });
  const manual = useManualCorrectionMemoryDialog({ busy, setError, checkGlossaryLearnAfterSave: learn.checkGlossaryLearnAfterSave });
  const { openManualCorrectionMemoryDialog } = manual;
  const { checkGlossaryLearnAfterSave: check } = learn;
  useEffect(() => {
    return fillPageSlot('correctionLearnHost', { open: openManualCorrectionMemoryDialog, check });
  }, [openManualCorrectionMemoryDialog, check]);
  return (
    <>
      <ManualCorrectionMemoryDialog m={manual} busy={busy} />
      <GlossaryLearnPromptDialog l={learn} />
    </>
  );
}
