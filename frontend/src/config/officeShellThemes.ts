// The shell themes of the appearance settings.

export type OfficeShellThemeId = 'default' | 'white' | 'light-gray' | 'dark-gray' | 'black';

export interface OfficeShellTheme {
  id: OfficeShellThemeId;
  label: string;
  previewTop: string;
  previewBody: string;
  dark: boolean;
}

export const OFFICE_SHELL_THEME_STORAGE_KEY = 'velto.office-shell-theme.v1';

export const OFFICE_SHELL_THEMES: readonly OfficeShellTheme[] = [
  { id: 'default', label: '彩色', previewTop: '#f7f7f5', previewBody: '#ffffff', dark: false },
  { id: 'white', label: '白色', previewTop: '#ffffff', previewBody: '#ffffff', dark: false },
  { id: 'light-gray', label: '浅灰', previewTop: '#f3f2f1', previewBody: '#faf9f8', dark: false },
  { id: 'dark-gray', label: '深灰', previewTop: '#333333', previewBody: '#292929', dark: true },
  { id: 'black', label: '黑色', previewTop: '#252423', previewBody: '#1b1a19', dark: true },
];

export function findOfficeShellTheme(id: string | null | undefined): OfficeShellTheme | undefined {
  return OFFICE_SHELL_THEMES.find((t) => t.id === id);
}

/** A known id, or "default" for anything else. */
export function normalizeOfficeShellThemeId(id: string | null | undefined): OfficeShellThemeId {
  return findOfficeShellTheme(id)?.id ?? 'default';
}
