// What the transcription features add to the editor's top bar: the chips
// (hidden while ready) and the activity bell.
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { editorShortcutMenuHint } from '../../../services/shortcuts/editorShortcutHints';
import { useOnboardingChecklistController } from '../../../components/onboarding/useOnboardingChecklistController';
import { TranscribeTopStatusChips } from './TranscribeTopStatusChips';
import { useStore } from 'zustand';
import { TranscriptionActivityBell } from './transcriptionSlots';

export function EditorTranscribeToolbarItems({ controller }: { controller: ProjectControllerApi }) {
  const onboarding = useOnboardingChecklistController();
  const prep = useStore(controller.asr.prepare, (s) => (s.prepareModelCancelling ? 'cancelling' : s.prepareModelBusy ? 'busy' : null));
  return (
    <>
      {prep ? <span className="editor-toolbar__note">{prep === 'cancelling' ? '正在取消模型准备…' : '模型准备中，可继续编辑'}</span> : null}
      <TranscribeTopStatusChips controller={controller} hideOk />
      <TranscriptionActivityBell controller={controller} onboarding={onboarding} variant="toolbar" shortcutHint={editorShortcutMenuHint('workflow.openActivityInbox')} />
    </>
  );
}
