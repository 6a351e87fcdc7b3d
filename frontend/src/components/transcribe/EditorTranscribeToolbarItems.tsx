// What the transcription features add to the editor's top bar: the chips
// (hidden while ready) and the activity bell.
import type { ProjectControllerApi } from '../../pages/useProjectController';
import { editorShortcutMenuHint } from '../../services/shortcuts/editorShortcutHints';
import { useOnboardingChecklistController } from '../onboarding/useOnboardingChecklistController';
import { TranscribeTopStatusChips } from './TranscribeTopStatusChips';
import { TranscriptionActivityBell } from './transcriptionSlots';

export function EditorTranscribeToolbarItems({ controller }: { controller: ProjectControllerApi }) {
  const onboarding = useOnboardingChecklistController();
  return (
    <>
      <TranscribeTopStatusChips controller={controller} hideOk />
      <TranscriptionActivityBell controller={controller} onboarding={onboarding} variant="toolbar" shortcutHint={editorShortcutMenuHint('workflow.openActivityInbox')} />
    </>
  );
}
