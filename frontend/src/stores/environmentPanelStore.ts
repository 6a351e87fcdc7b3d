// Change notices of the settings panel shared with the rest of the page: the
// settings epoch (pages rebuild from their stores when it rises) and the
// revisions that tell the online-speech and language-model listeners that
// their stored settings changed.
import { createStore } from 'zustand/vanilla';

export interface EnvironmentPanelNotices {
  settingsEpoch: number;
  onlineSttSettingsRevision: number;
  llmSettingsRevision: number;
}

export const environmentPanelStore = createStore<EnvironmentPanelNotices>()(() => ({
  settingsEpoch: 0,
  onlineSttSettingsRevision: 0,
  llmSettingsRevision: 0,
}));

/** Saved online speech settings: the pages rebuild and the workspace re-reads them. */
export function notifyOnlineSttSettingsSaved(): void {
  const s = environmentPanelStore.getState();
  environmentPanelStore.setState({ settingsEpoch: s.settingsEpoch + 1, onlineSttSettingsRevision: s.onlineSttSettingsRevision + 1 });
}

/** Changed language-model settings. */
export function notifyLlmSettingsChanged(): void {
  const s = environmentPanelStore.getState();
  environmentPanelStore.setState({ settingsEpoch: s.settingsEpoch + 1, llmSettingsRevision: s.llmSettingsRevision + 1 });
}

/** An imported settings profile touches both. */
export function notifySettingsProfileImported(): void {
  const s = environmentPanelStore.getState();
  environmentPanelStore.setState({
    settingsEpoch: s.settingsEpoch + 1,
    onlineSttSettingsRevision: s.onlineSttSettingsRevision + 1,
    llmSettingsRevision: s.llmSettingsRevision + 1,
  });
}
