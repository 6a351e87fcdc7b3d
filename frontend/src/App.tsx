// The application frame: the workspace, with the toast host beside it.
//
// Still to mount here as their features land: the model-pack seeding gate
// (the workspace renders only while it does not block) and the update
// confirmation dialog fed by the launch update check.
import { EditorScreen } from './components/editor/EditorScreen';
import { BUILT_IN_SETTINGS_PAGES } from './components/settings/builtInSettingsPages';
import type { EnvironmentPageSlots } from './components/settings/environmentPageSlots';
import { SettingsPanelHost } from './components/settings/SettingsPanelHost';
import { WelcomeSearch } from './components/welcome/WelcomeSearchField';
import type { WorkspaceSlots } from './components/welcome/workspaceSlots';
import { ProjectPanel } from './components/workspace/ProjectPanel';
import { ToastHost } from './components/ui/ToastHost';
import { useFirstFramePaintMark } from './hooks/useFirstFramePaintMark';
import { matchWorkflowShortcut } from './services/shortcuts/editorShortcutMatch';
import { editorShortcutMenuHint } from './services/shortcuts/editorShortcutHints';
import { isEditorShortcutId } from './services/shortcuts/editorShortcutDefinitions';
import { useMemo } from 'react';
import { TRANSCRIPTION_SETTINGS_PAGES, transcriptionWorkspaceSlots } from './components/transcribe/transcriptionSlots';
import { useOnboardingChecklistController } from './components/onboarding/useOnboardingChecklistController';

/** The settings pages; the engine pages (local ASR, online STT, LLM) join here. */
const SETTINGS_PAGES: EnvironmentPageSlots = {
  ...BUILT_IN_SETTINGS_PAGES,
  ...TRANSCRIPTION_SETTINGS_PAGES,
};

const SLOTS: WorkspaceSlots = {
  editorView: (controller) => <EditorScreen controller={controller} />,
  settingsPanel: (open, close, { controller, focus }) => (
    <SettingsPanelHost open={open} onClose={close} pages={SETTINGS_PAGES} focus={focus} controller={controller} />
  ),
  searchField: (controller) => <WelcomeSearch controller={controller} />,
  matchWorkflowShortcut,
  shortcutHint: (id) => (isEditorShortcutId(id) ? editorShortcutMenuHint(id) : null),
};

export function App() {
  useFirstFramePaintMark();
  const onboarding = useOnboardingChecklistController();
  const slots = useMemo<WorkspaceSlots>(
    () => ({ ...SLOTS, ...transcriptionWorkspaceSlots(onboarding, (id) => SLOTS.shortcutHint?.(id) ?? null) }),
    // The checklist's progress is what changes; the callbacks are stable enough.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [onboarding.progress],
  );
  return (
    <>
      <ProjectPanel slots={slots} />
      <ToastHost />
    </>
  );
}
