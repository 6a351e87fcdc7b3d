// The shell theme: root attributes that the style sheet maps to its palette.
import {
  OFFICE_SHELL_THEME_STORAGE_KEY,
  findOfficeShellTheme,
  normalizeOfficeShellThemeId,
  type OfficeShellThemeId,
} from '../../config/officeShellThemes';
import { readStoredString, writeStoredString } from '../../utils/safeStorage';
import { commitAppearanceField, subscribeAppearanceField } from './appAppearance';
import { applyOfficeAccentColor, readStoredOfficeAccentColor } from './officeAccentColor';

export function readStoredOfficeShellThemeId(): OfficeShellThemeId {
  return normalizeOfficeShellThemeId(readStoredString(OFFICE_SHELL_THEME_STORAGE_KEY));
}

export interface ApplyOfficeShellThemeOptions {
  /** Dark themes change the accent's default surfaces; on by default. */
  reapplyAccent?: boolean;
}

export function applyOfficeShellTheme(id: string, options: ApplyOfficeShellThemeOptions = {}): OfficeShellThemeId {
  const themeId = normalizeOfficeShellThemeId(id);
  const root = document.documentElement;
  if (themeId === 'default') {
    root.removeAttribute('data-shell-theme');
    root.removeAttribute('data-theme');
  } else {
    root.setAttribute('data-shell-theme', themeId);
    if (findOfficeShellTheme(themeId)?.dark) root.setAttribute('data-theme', 'dark');
    else root.removeAttribute('data-theme');
  }
  writeStoredString(OFFICE_SHELL_THEME_STORAGE_KEY, themeId);
  if (options.reapplyAccent ?? true) applyOfficeAccentColor(readStoredOfficeAccentColor());
  commitAppearanceField('shellThemeId', themeId);
  return themeId;
}

/** Start-up: the stored theme first, then the stored accent colour. */
export function initOfficeShellTheme(): void {
  applyOfficeShellTheme(readStoredOfficeShellThemeId(), { reapplyAccent: false });
  applyOfficeAccentColor(readStoredOfficeAccentColor());
}

export function subscribeOfficeShellTheme(listener: (id: OfficeShellThemeId) => void): () => void {
  return subscribeAppearanceField('shellThemeId', listener);
}
