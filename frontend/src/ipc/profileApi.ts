// Settings profiles (YAML files chosen in native dialogs).
import { invoke } from './invoke';
import type { SettingsProfile } from './types/profile';

/** The saved path, or null when the user cancelled the save dialog. */
export function exportSettingsProfile(profile: SettingsProfile): Promise<string | null> {
  return invoke<string | null>('export_settings_profile', { profile });
}

/** The profile read from the chosen file, or null when the user cancelled. */
export function importSettingsProfile(): Promise<SettingsProfile | null> {
  return invoke<SettingsProfile | null>('import_settings_profile');
}
