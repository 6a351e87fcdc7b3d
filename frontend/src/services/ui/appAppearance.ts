// The three appearance settings applied to the document root, in one
// framework-free store so that canvases and the waveform can redraw.
import { createStore } from 'zustand/vanilla';
import { BRAND_ACCENT_COLOR } from '../../config/officeAccentThemes';
import type { OfficeShellThemeId } from '../../config/officeShellThemes';

export type UiDisplayScale = 1 | 1.1 | 1.25 | 1.5;

export interface AppAppearanceState {
  shellThemeId: OfficeShellThemeId;
  accentColor: string;
  uiScale: UiDisplayScale;
}

export const appAppearanceStore = createStore<AppAppearanceState>()(() => ({
  shellThemeId: 'default',
  accentColor: BRAND_ACCENT_COLOR,
  uiScale: 1,
}));

type FieldListeners = { [K in keyof AppAppearanceState]: Set<(value: AppAppearanceState[K]) => void> };

const fieldListeners: FieldListeners = { shellThemeId: new Set(), accentColor: new Set(), uiScale: new Set() };

/** Fires after any of the three settings was applied. */
export function subscribeAppAppearance(listener: (state: AppAppearanceState) => void): () => void {
  return appAppearanceStore.subscribe((state) => listener(state));
}

/** Fires each time one setting is applied, also when re-applied with the same value. */
export function subscribeAppearanceField<K extends keyof AppAppearanceState>(
  field: K,
  listener: (value: AppAppearanceState[K]) => void,
): () => void {
  const set = fieldListeners[field] as Set<(value: AppAppearanceState[K]) => void>;
  set.add(listener);
  return () => set.delete(listener);
}

/** Records one application of a setting and tells its listeners, then the store's. */
export function commitAppearanceField<K extends keyof AppAppearanceState>(field: K, value: AppAppearanceState[K]): void {
  for (const l of [...(fieldListeners[field] as Set<(value: AppAppearanceState[K]) => void>)]) l(value);
  appAppearanceStore.setState({ [field]: value } as Pick<AppAppearanceState, K>);
}
