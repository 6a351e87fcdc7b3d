// The accent colour and its ramp, written on the root as custom properties.
import {
  BRAND_ACCENT_COLOR,
  LEGACY_OFFICE_ACCENT_THEME_STORAGE_KEY,
  OFFICE_ACCENT_COLOR_STORAGE_KEY,
  legacyAccentPresetBase,
} from '../../config/officeAccentThemes';
import { deriveAccentRamp, normalizeAccentColor } from '../../utils/accentRamp';
import { clearCspLayoutRules, setCspLayoutRules } from '../../utils/cspElementLayout';
import { readStoredString, removeStored, writeStoredString } from '../../utils/safeStorage';
import { commitAppearanceField, subscribeAppearanceField } from './appAppearance';

export const OFFICE_ACCENT_LAYOUT_OWNER = 'office-accent';

/** The stored colour; a legacy preset id is migrated once to its base colour. */
export function readStoredOfficeAccentColor(): string {
  const stored = normalizeAccentColor(readStoredString(OFFICE_ACCENT_COLOR_STORAGE_KEY));
  if (stored) return stored;
  const legacy = readStoredString(LEGACY_OFFICE_ACCENT_THEME_STORAGE_KEY);
  if (legacy !== null) {
    const migrated = legacyAccentPresetBase(legacy.trim());
    writeStoredString(OFFICE_ACCENT_COLOR_STORAGE_KEY, migrated);
    removeStored(LEGACY_OFFICE_ACCENT_THEME_STORAGE_KEY);
    return migrated;
  }
  return BRAND_ACCENT_COLOR;
}

/** The custom properties one accent colour sets on the root. */
export function accentRootVariables(color: string): Record<string, string> {
  const r = deriveAccentRamp(color);
  return {
    '--zen-saffron': r.base,
    '--zen-saffron-mid': r.mid,
    '--zen-saffron-deep': r.deep,
    '--zen-saffron-light': r.light,
    '--zen-primary-action-bg': r.base,
    '--zen-primary-action-bg-hover': r.mid,
    '--zen-saffron-surface': r.surface,
    '--zen-saffron-border': r.border,
    '--accent-action': r.base,
    '--accent-action-strong': r.mid,
    '--workbench-toggle-active-bg': r.base,
    '--workbench-toggle-active-text': '#ffffff',
    '--accent-h': String(r.hue),
    '--accent-s': `${r.saturationPct}%`,
    '--accent-l': `${r.lightnessPct}%`,
  };
}

/** Applies a colour (#rgb or #rrggbb; an invalid text keeps the stored one). */
export function applyOfficeAccentColor(color: string): string {
  const normalized = normalizeAccentColor(color) ?? readStoredOfficeAccentColor();
  const root = document.documentElement;
  root.removeAttribute('data-accent-theme');
  if (normalized === BRAND_ACCENT_COLOR) clearCspLayoutRules(root, OFFICE_ACCENT_LAYOUT_OWNER);
  else setCspLayoutRules(root, accentRootVariables(normalized), OFFICE_ACCENT_LAYOUT_OWNER);
  writeStoredString(OFFICE_ACCENT_COLOR_STORAGE_KEY, normalized);
  commitAppearanceField('accentColor', normalized);
  return normalized;
}

export function resetOfficeAccentColor(): string {
  return applyOfficeAccentColor(BRAND_ACCENT_COLOR);
}

export function subscribeOfficeAccentTheme(listener: (color: string) => void): () => void {
  return subscribeAppearanceField('accentColor', listener);
}
