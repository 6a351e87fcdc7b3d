// Which page of the welcome surfaces shows, the values to apply the next
// time the welcome screen or the hub shows, the sidebar's collapse flag and
// the shell-level panels.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { bumpEnvironmentFocus, NO_ENVIRONMENT_FOCUS, type EnvironmentFocusCounters, type EnvironmentFocusSection } from '../config/environmentPanelNav';
import { readStoredString, writeStoredString } from '../utils/safeStorage';

export type WelcomePageId = 'home' | 'glossary';
export type WelcomeLedgerTabId = 'recent' | 'all';
export type GlossaryWorkspaceId = 'vocabulary' | 'correction' | 'bundles';

export const SIDEBAR_COLLAPSED_STORAGE_KEY = 'velto.editor-workspace-sidebar-collapsed';

export interface WorkspaceNavState {
  welcomePage: WelcomePageId;
  ledgerTab: WelcomeLedgerTabId;
  glossaryWorkspace: GlossaryWorkspaceId;
  pendingPage: WelcomePageId | null;
  pendingGlossaryWorkspace: GlossaryWorkspaceId | null;
  pendingLedgerTab: WelcomeLedgerTabId | null;
  sidebarCollapsed: boolean;
  createProjectOpen: boolean;
  settingsOpen: boolean;
  /** Which section the settings panel was last opened for. */
  settingsFocus: EnvironmentFocusCounters;
}

export function readSidebarCollapsed(): boolean {
  return readStoredString(SIDEBAR_COLLAPSED_STORAGE_KEY) === '1';
}

export function createWorkspaceNavStore(): StoreApi<WorkspaceNavState> {
  const store = createStore<WorkspaceNavState>()(() => ({
    welcomePage: 'home',
    ledgerTab: 'recent',
    glossaryWorkspace: 'vocabulary',
    pendingPage: null,
    pendingGlossaryWorkspace: null,
    pendingLedgerTab: null,
    sidebarCollapsed: readSidebarCollapsed(),
    createProjectOpen: false,
    settingsOpen: false,
    settingsFocus: NO_ENVIRONMENT_FOCUS,
  }));
  store.subscribe((s, prev) => {
    if (s.sidebarCollapsed !== prev.sidebarCollapsed) writeStoredString(SIDEBAR_COLLAPSED_STORAGE_KEY, s.sidebarCollapsed ? '1' : '0');
  });
  return store;
}

/** Applies the pending values once (on the welcome screen or the hub) and clears them. */
export function applyPendingNav(store: StoreApi<WorkspaceNavState>): void {
  const s = store.getState();
  if (s.pendingPage === null && s.pendingLedgerTab === null && s.pendingGlossaryWorkspace === null) return;
  store.setState({
    welcomePage: s.pendingPage ?? s.welcomePage,
    ledgerTab: s.pendingLedgerTab ?? s.ledgerTab,
    glossaryWorkspace: s.pendingGlossaryWorkspace ?? s.glossaryWorkspace,
    pendingPage: null,
    pendingLedgerTab: null,
    pendingGlossaryWorkspace: null,
  });
}

/** Opens the settings panel, for one section when given (the other counters are zeroed). */
export function openSettingsPanel(store: StoreApi<WorkspaceNavState>, section?: EnvironmentFocusSection): void {
  const s = store.getState();
  store.setState({ settingsOpen: true, settingsFocus: section ? bumpEnvironmentFocus(s.settingsFocus, section) : s.settingsFocus });
}

/** Closing zeroes all three focus counters. */
export function closeSettingsPanel(store: StoreApi<WorkspaceNavState>): void {
  store.setState({ settingsOpen: false, settingsFocus: NO_ENVIRONMENT_FOCUS });
}
