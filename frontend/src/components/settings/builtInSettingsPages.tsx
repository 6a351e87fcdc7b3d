// The pages the settings panel fills itself.
import { EnvAboutPanel } from './EnvAboutPanel';
import type { EnvironmentPageSlots } from './environmentPageSlots';
import { EnvEditorShortcutsPanel } from './EnvEditorShortcutsPanel';
import { EnvPreferencesPanel } from './EnvPreferencesPanel';
import { EnvProfileActions } from './EnvProfileActions';
import { EnvQualityPanel } from './EnvQualityPanel';

export const BUILT_IN_SETTINGS_PAGES: EnvironmentPageSlots = {
  preferences: { render: () => <EnvPreferencesPanel /> },
  shortcuts: { render: () => <EnvEditorShortcutsPanel /> },
  profile: { render: (ctx) => <EnvProfileActions busy={ctx.busy} /> },
  quality: { render: () => <EnvQualityPanel /> },
  about: { render: () => <EnvAboutPanel /> },
};
