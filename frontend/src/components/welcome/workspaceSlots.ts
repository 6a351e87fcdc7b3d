// Places where later features mount into the workspace. Each slot renders
// nothing until its feature fills it.
import type { ReactNode } from 'react';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { LibraryBatchSlot } from '../library/ProjectLibraryActionBar';
import type { EnvironmentFocusCounters } from '../../config/environmentPanelNav';
import type { GlossaryWorkspaceId } from '../../stores/workspaceNavStore';

export interface SettingsPanelSlotContext {
  controller: ProjectControllerApi;
  focus: EnvironmentFocusCounters;
}

export interface WorkspaceSlots {
  /** Transcription and LLM status chips of the top bar. */
  topBarChips?: (controller: ProjectControllerApi) => ReactNode;
  /** The language-model chip beside them. */
  llmStatusChip?: (controller: ProjectControllerApi) => ReactNode;
  /** The activity bell; it may open the project creation dialog. */
  activityBell?: (controller: ProjectControllerApi, openCreateProject: () => void) => ReactNode;
  /** The welcome search field (in the ledger on the home page, in the top bar on the glossary page). */
  searchField?: (controller: ProjectControllerApi) => ReactNode;
  onboardingChecklist?: (controller: ProjectControllerApi, openCreateProject: () => void) => ReactNode;
  /** Whether the dismissed checklist can be restored from the sidebar. */
  onboardingRestore?: { visible: boolean; restore: () => void };
  /** Environment banners above the home page, and the transcription banners of the hub. */
  homeBanner?: (controller: ProjectControllerApi) => ReactNode;
  hubHeader?: (controller: ProjectControllerApi) => ReactNode;
  /** The glossary page, showing the chosen workspace of the sidebar. */
  glossaryPage?: (controller: ProjectControllerApi, workspace: GlossaryWorkspaceId) => ReactNode;
  importBundle?: (controller: ProjectControllerApi) => Promise<void>;
  /** The editor screen and the banners above it. */
  editorView?: (controller: ProjectControllerApi) => ReactNode;
  editorBanners?: (controller: ProjectControllerApi) => ReactNode;
  /** The settings panel; `focus` names the section it was last opened for. */
  settingsPanel?: (open: boolean, close: () => void, context: SettingsPanelSlotContext) => ReactNode;
  /** More dialogs of the editing, transcription and export features. */
  dialogs?: (controller: ProjectControllerApi) => ReactNode;
  batch?: (controller: ProjectControllerApi) => LibraryBatchSlot | null;
  /** The key hint of a workflow shortcut ("workflow.openSettings"), when the registry knows one. */
  shortcutHint?: (id: string) => string | null;
  /** Matches a key press against the workflow shortcuts; the welcome surfaces act on the two they own. */
  matchWorkflowShortcut?: (e: KeyboardEvent, typingInField: boolean) => string | null;
}
