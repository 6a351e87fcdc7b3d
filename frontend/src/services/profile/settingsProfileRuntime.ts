// The settings profile against the live stores of this page.
import { appAppearanceStore } from '../ui/appAppearance';
import { getEditorDisplayPrefsPort } from '../ui/editorDisplayPrefsPort';
import { applyOfficeAccentColor } from '../ui/officeAccentColor';
import { applyOfficeShellTheme } from '../ui/officeShellTheme';
import { registeredSettingsProfileAdapters, type SettingsProfileContext } from './settingsProfile';

export function liveSettingsProfileContext(): SettingsProfileContext {
  return {
    adapters: registeredSettingsProfileAdapters(),
    displayPrefs: getEditorDisplayPrefsPort(),
    appearance: {
      read: () => {
        const s = appAppearanceStore.getState();
        return { shellThemeId: s.shellThemeId, accentColor: s.accentColor };
      },
      applyShellTheme: (id) => void applyOfficeShellTheme(id),
      applyAccentColor: (color) => void applyOfficeAccentColor(color),
    },
  };
}
