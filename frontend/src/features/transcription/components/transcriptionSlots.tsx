// Where the transcription features mount into the workspace and the
// settings panel.
import { shallowEqual, useControllerState } from '../../../hooks/useControllerState';
import { runDeliveryModeTranscribeAction } from '../../../services/delivery/deliveryModeChecklist';
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { activeAsrPresentationStore, type AsrPresentationState, buildAsrEnvPresentation } from '../../localAsr';
import { EnvLocalAsrPanel } from '../../localAsr/views';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { resolveEffectiveTranscribeSource } from '../services/transcribeSource';
import { dispatchSttEvent, STT_ONLINE_RUNTIME_CHANGED_EVENT } from '../services/sttOnlineSecrets';
import type { EnvStatusTone } from '../../../services/ui/envStatusTokens';
import { EnvOnlineSttPanel } from './EnvOnlineSttPanel';
import { WelcomeActivityBell } from '../../../components/onboarding/WelcomeActivityBell';
import { WelcomeOnboardingChecklist } from '../../../components/onboarding/WelcomeOnboardingChecklist';
import type { OnboardingChecklistController } from '../../../components/onboarding/useOnboardingChecklistController';
import type { EnvironmentPageSlots } from '../../../components/settings/environmentPageSlots';
import type { WorkspaceSlots } from '../../../components/welcome/workspaceSlots';
import { AutoTranscribeStartDialog } from './AutoTranscribeStartDialog';
import { BatchTranscribeQueueDialog } from './BatchTranscribeQueueDialog';
import { TranscribeEnvBanners, TranscribeTopStatusChips } from './TranscribeTopStatusChips';
import { TranscribeWorkspaceBanners } from './TranscribeWorkspaceBanners';
import { useAsrPresentation, useOnlineSttPresentation, useTranscribeRun } from './transcribeViewHooks';

const idlePresentation = createStore<AsrPresentationState>()(() => ({
  presentation: buildAsrEnvPresentation({
    health: 'checking',
    healthDetail: '',
    caps: null,
    selectedHubModelId: '',
    catalogStatus: null,
    desktopModelsRoot: null,
    modelCacheBytes: 0,
    asyncTranscribeCapable: false,
    defaultTarget: true,
    seedingActive: false,
    seedingPercent: 0,
    runtimeInstalling: false,
    prepareBusy: false,
    prepareCancelling: false,
    prepareCopyingPack: false,
    prepareProgress: 0,
    prepareBannerDetail: '',
    supervisor: null,
  }),
}));

function useLocalAsrNavTone(): EnvStatusTone {
  const presentation = useStore(activeAsrPresentationStore, (s) => s.presentation);
  return useStore(presentation ?? idlePresentation, (s) => s.presentation.tone);
}

function useOnlineSttNavTone(): EnvStatusTone {
  return useOnlineSttPresentation().tone;
}

function LocalAsrPage({ controller: c, busy }: { controller: ProjectControllerApi; busy: boolean }) {
  const p = useAsrPresentation(c);
  return <EnvLocalAsrPanel asr={c.asrSetup} presentation={p} busy={busy} onOpenDataFolder={() => void c.openAppDataFolder()} />;
}

/** The online page names the local engine a transcription would run (its hot-word sentence). */
function OnlineSttPage({ busy }: { busy: boolean }) {
  const presentation = useStore(activeAsrPresentationStore, (s) => s.presentation);
  const engine = useStore(presentation ?? idlePresentation, (s) => s.presentation.readiness.engine);
  return <EnvOnlineSttPanel busy={busy} localEngine={engine} onChanged={() => dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT)} />;
}

export const TRANSCRIPTION_SETTINGS_PAGES: EnvironmentPageSlots = {
  'local-asr': {
    render: (ctx) => (ctx.controller ? <LocalAsrPage controller={ctx.controller} busy={ctx.busy} /> : null),
    useStatusTone: useLocalAsrNavTone,
  },
  'online-stt': {
    render: (ctx) => <OnlineSttPage busy={ctx.busy} />,
    useStatusTone: useOnlineSttNavTone,
  },
};

function useOnlineSource(c: ProjectControllerApi): boolean {
  const run = useTranscribeRun(c);
  return resolveEffectiveTranscribeSource(run.onlineTranscribeReady) === 'online';
}

function Checklist({ controller: c, onboarding, openCreateProject }: { controller: ProjectControllerApi; onboarding: OnboardingChecklistController; openCreateProject: () => void }) {
  const online = useOnlineSource(c);
  const busy = useControllerState(c, (c) => c.busy);
  return (
    <WelcomeOnboardingChecklist
      controller={onboarding}
      online={online}
      disabled={busy}
      onOpenAsrSettings={() => c.openSettings('local-asr')}
      onOpenOnlineSttSettings={() => c.openSettings('online-stt')}
      onCreateProject={openCreateProject}
      onOpenLastEditor={() => void c.openLastEditorWorkspace()}
    />
  );
}

export function TranscriptionActivityBell(p: {
  controller: ProjectControllerApi;
  onboarding: OnboardingChecklistController;
  openCreateProject?: () => void;
  variant?: 'welcome' | 'toolbar';
  shortcutHint?: string | null;
}) {
  const c = p.controller;
  const online = useOnlineSource(c);
  const w = useControllerState(c, (c) => ({ busy: c.busy, inEditorFile: c.currentFileId !== null }), shallowEqual);
  return (
    <WelcomeActivityBell
      controller={p.onboarding}
      disabled={w.busy}
      online={online}
      onOpenAsrSettings={() => c.openSettings('local-asr')}
      onOpenOnlineSttSettings={() => c.openSettings('online-stt')}
      {...(p.openCreateProject ? { onCreateProject: p.openCreateProject } : {})}
      {...(p.variant === 'toolbar' ? { onStartTranscribe: () => void c.runTranscribe(), onOpenDeliveryMode: runDeliveryModeTranscribeAction, inEditorFile: w.inEditorFile, panelId: 'editor-activity-panel' } : {})}
      onOpenLastEditor={() => void c.openLastEditorWorkspace()}
      variant={p.variant ?? 'welcome'}
      shortcutHint={p.shortcutHint ?? null}
    />
  );
}

/** The workspace slots the transcription features fill; the onboarding state comes from the frame. */
export function transcriptionWorkspaceSlots(onboarding: OnboardingChecklistController, shortcutHint: (id: string) => string | null): WorkspaceSlots {
  return {
    topBarChips: (c) => <TranscribeTopStatusChips controller={c} />,
    activityBell: (c, openCreateProject) => (
      <TranscriptionActivityBell controller={c} onboarding={onboarding} openCreateProject={openCreateProject} shortcutHint={shortcutHint('workflow.openActivityInbox')} />
    ),
    onboardingChecklist: (c, openCreateProject) => <Checklist controller={c} onboarding={onboarding} openCreateProject={openCreateProject} />,
    onboardingRestore: { visible: !onboarding.visible, restore: onboarding.restore },
    homeBanner: (c) => <TranscribeEnvBanners controller={c} />,
    hubHeader: (c) => <TranscribeWorkspaceBanners controller={c} />,
    editorBanners: (c) => <TranscribeWorkspaceBanners controller={c} />,
    dialogs: (c) => (
      <>
        <AutoTranscribeStartDialog controller={c} />
        <BatchTranscribeQueueDialog controller={c} />
      </>
    ),
    batch: (c) => ({
      get batchCount() {
        return c.batchTranscribableCount;
      },
      get canStart() {
        return c.canStartBatchTranscribe;
      },
      start: () => c.startBatchTranscribe(),
    }),
  };
}
