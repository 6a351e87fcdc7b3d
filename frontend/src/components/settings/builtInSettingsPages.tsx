// The pages the settings panel fills itself.
import type { EnvironmentPageSlots } from './environmentPageSlots';
import { EnvEditorShortcutsPanel } from './EnvEditorShortcutsPanel';
import { EnvPreferencesPanel } from './EnvPreferencesPanel';

export const BUILT_IN_SETTINGS_PAGES: EnvironmentPageSlots = {
  preferences: { render: () => <EnvPreferencesPanel /> },
  shortcuts: { render: () => <EnvEditorShortcutsPanel /> },
};
