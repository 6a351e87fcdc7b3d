// The pages the settings panel fills itself.
import type { EnvironmentPageSlots } from './environmentPageSlots';
import { EnvEditorShortcutsPanel } from './EnvEditorShortcutsPanel';

export const BUILT_IN_SETTINGS_PAGES: EnvironmentPageSlots = {
  shortcuts: { render: () => <EnvEditorShortcutsPanel /> },
};
