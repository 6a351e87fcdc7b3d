// The application frame: the model-pack seeding gate decides whether the
// workspace is shown at all; the toast host and the update confirmation of
// the launch update check are always beside it.
import { AppUpdateConfirmDialog } from './components/AppUpdateConfirmDialog';
import { BundledAsrModelsSeedOverlay, useBundledAsrModelsSeed } from './features/localAsr/views';
import { EditorScreen } from './components/editor/EditorScreen';
import { LLM_SETTINGS_PAGES, moveMisplacedLlmApiKey, renderLlmTopStatusChip } from './components/envLlm/llmSettingsFeature';
import { BUILT_IN_SETTINGS_PAGES } from './components/settings/builtInSettingsPages';
import type { EnvironmentPageSlots } from './components/settings/environmentPageSlots';
import { SettingsPanelHost } from './components/settings/SettingsPanelHost';
import { UPDATE_SETTINGS_PAGES } from './components/settings/updateSettingsPages';
import { WelcomeSearch } from './components/welcome/WelcomeSearchField';
import { CorrectionLearnDialogHost } from './components/glossary/CorrectionLearnDialogHost';
import { GlossaryPage } from './components/glossary/GlossaryPage';
import { ContentBundleDialogs } from './components/project/ContentBundleDialogs';
import type { WorkspaceSlots } from './components/welcome/workspaceSlots';
import { PageFileDialogHost } from './components/ui/PageFileDialogHost';
import { ToastHost } from './components/ui/ToastHost';
import { WorkspacePage } from './pages/WorkspacePage';
import { useAppUpdateCheckOnLaunch } from './hooks/useAppUpdateCheckOnLaunch';
import { useFirstFramePaintMark } from './hooks/useFirstFramePaintMark';
import { matchWorkflowShortcut } from './services/shortcuts/editorShortcutMatch';
import { editorShortcutMenuHint } from './services/shortcuts/editorShortcutHints';
import { isEditorShortcutId } from './services/shortcuts/editorShortcutDefinitions';
import { useMemo } from 'react';
import type { ProjectControllerApi } from './contracts/projectController';
import type { GlossaryWorkspaceId } from './stores/workspaceNavStore';
import { useControllerState } from './hooks/useControllerState';
import { TRANSCRIPTION_SETTINGS_PAGES, transcriptionWorkspaceSlots } from './features/transcription/views';
import { createOnlineSttProfileSectionAdapter } from './features/transcription';
import { registerEnvironmentCapabilityDeps } from './services/environment/environmentCapability';
import { createLlmProfileSectionAdapter } from './services/llm/llmProfileSection';
import { registerSettingsProfileSection } from './services/profile/settingsProfile';
import { registerEditorDisplayPrefsPort } from './services/ui/editorDisplayPrefsPort';
import { notifyLlmRuntimeChanged, refreshLlmOllamaDetect } from './stores/llmEnvRuntimeStore';
import { waveformPrefsPort } from './stores/waveformPrefs';
import { useOnboardingChecklistController } from './components/onboarding/useOnboardingChecklistController';

/** The settings pages; the engine pages (local ASR, online STT, LLM) join here. */
const SETTINGS_PAGES: EnvironmentPageSlots = {
  ...BUILT_IN_SETTINGS_PAGES,
  ...UPDATE_SETTINGS_PAGES,
  ...LLM_SETTINGS_PAGES,
  ...TRANSCRIPTION_SETTINGS_PAGES,
};

/**
 * Every contribution fixed at start-up, once per page: the settings-profile
 * sections (the local ASR one is the open workspace's, which fills its slot),
 * the capability coordinator's refreshers, the editor's display preferences
 * for the services that read them, and the LLM key's start-up move.
 * With SETTINGS_PAGES above and SLOTS below this is all of the page's
 * wiring; what a mounted screen lends lives in services/pageSlots.
 */
function installPageContributions(): void {
  registerSettingsProfileSection('llm', createLlmProfileSectionAdapter(notifyLlmRuntimeChanged));
  registerSettingsProfileSection('onlineStt', createOnlineSttProfileSectionAdapter());
  registerEnvironmentCapabilityDeps({
    notifyLlmSettingsChanged: notifyLlmRuntimeChanged,
    refreshOllamaDetection: () => refreshLlmOllamaDetect(),
  });
  registerEditorDisplayPrefsPort(waveformPrefsPort);
  moveMisplacedLlmApiKey();
}

installPageContributions();

function GlossarySlot({ controller, workspaceId }: { controller: ProjectControllerApi; workspaceId: GlossaryWorkspaceId }) {
  const busy = useControllerState(controller, (c) => c.busy);
  return <GlossaryPage busy={busy} workspaceId={workspaceId} />;
}

function CorrectionLearnSlot({ controller }: { controller: ProjectControllerApi }) {
  const busy = useControllerState(controller, (c) => c.busy);
  return <CorrectionLearnDialogHost busy={busy} setError={controller.setError} />;
}

const SLOTS: WorkspaceSlots = {
  editorView: (controller) => <EditorScreen controller={controller} llmStatusChip={renderLlmTopStatusChip(controller)} />,
  settingsPanel: (open, close, { controller, focus }) => (
    <SettingsPanelHost open={open} onClose={close} pages={SETTINGS_PAGES} focus={focus} controller={controller} />
  ),
  searchField: (controller) => <WelcomeSearch controller={controller} />,
  llmStatusChip: renderLlmTopStatusChip,
  matchWorkflowShortcut,
  shortcutHint: (id) => (isEditorShortcutId(id) ? editorShortcutMenuHint(id) : null),
  glossaryPage: (controller, workspace) => <GlossarySlot controller={controller} workspaceId={workspace} />,
  importBundle: (controller) => controller.contentBundles.importProjectBundle(),
  dialogs: (controller) => (
    <>
      <ContentBundleDialogs controller={controller} />
      <CorrectionLearnSlot controller={controller} />
    </>
  ),
};

export function App() {
  const seed = useBundledAsrModelsSeed();
  useFirstFramePaintMark(!seed.blocking);
  const update = useAppUpdateCheckOnLaunch();
  const onboarding = useOnboardingChecklistController();
  const slots = useMemo<WorkspaceSlots>(
    () => {
      const transcription = transcriptionWorkspaceSlots(onboarding, (id) => SLOTS.shortcutHint?.(id) ?? null);
      // Both groups mount dialogs: one slot holds them all.
      return {
        ...SLOTS,
        ...transcription,
        dialogs: (c) => (
          <>
            {SLOTS.dialogs?.(c)}
            {transcription.dialogs?.(c)}
          </>
        ),
      };
    },
    // The checklist's progress is what changes; the callbacks are stable enough.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [onboarding.progress],
  );
  return (
    <>
      {seed.blocking ? null : <WorkspacePage slots={slots} />}
      <BundledAsrModelsSeedOverlay gate={seed.gate} onRetry={seed.retrySeed} />
      <PageFileDialogHost />
      <ToastHost />
      <AppUpdateConfirmDialog
        open={update.open}
        busy={update.busy}
        version={update.version}
        notes={update.notes}
        onConfirm={update.confirm}
        onLater={update.later}
      />
    </>
  );
}
