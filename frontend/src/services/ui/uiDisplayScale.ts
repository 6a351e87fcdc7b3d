// The display scale: a root attribute that the style sheet maps to
// --velto-ui-scale, by which the root font size and the type scale grow.
import { readStoredString, writeStoredString } from '../../utils/safeStorage';
import { appAppearanceStore, commitAppearanceField, subscribeAppearanceField, type UiDisplayScale } from './appAppearance';

export type { UiDisplayScale } from './appAppearance';

export const UI_DISPLAY_SCALES: readonly UiDisplayScale[] = [1, 1.1, 1.25, 1.5];
export const UI_DISPLAY_SCALE_STORAGE_KEY = 'velto.ui-scale.v1';

/** Missing, blank or not a number gives 1; any other number snaps to the nearest preset (the first on a tie). */
export function snapUiDisplayScale(value: unknown): UiDisplayScale {
  let n: number;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string') {
    if (value.trim() === '') return 1;
    n = Number(value.trim());
  } else return 1;
  if (!Number.isFinite(n)) return 1;
  let best: UiDisplayScale = 1;
  let bestDistance = Math.abs(n - 1);
  for (const preset of UI_DISPLAY_SCALES) {
    const d = Math.abs(n - preset);
    // A tolerance keeps the first preset when two are equally near in decimal.
    if (d < bestDistance - 1e-9) {
      best = preset;
      bestDistance = d;
    }
  }
  return best;
}

export function readStoredUiDisplayScale(): UiDisplayScale {
  return snapUiDisplayScale(readStoredString(UI_DISPLAY_SCALE_STORAGE_KEY));
}

export function applyUiDisplayScale(value: unknown): UiDisplayScale {
  const scale = snapUiDisplayScale(value);
  const root = document.documentElement;
  if (scale === 1) root.removeAttribute('data-ui-scale');
  else root.setAttribute('data-ui-scale', String(scale));
  writeStoredString(UI_DISPLAY_SCALE_STORAGE_KEY, String(scale));
  commitAppearanceField('uiScale', scale);
  return scale;
}

export function initUiDisplayScale(): void {
  applyUiDisplayScale(readStoredUiDisplayScale());
}

export function formatUiDisplayScaleLabel(value: unknown): string {
  return `${Math.round(snapUiDisplayScale(value) * 100)}%`;
}

/** A pixel size at the current display scale, rounded. */
export function scaleUiPanelPx(px: number): number {
  return Math.round(px * appAppearanceStore.getState().uiScale);
}

export function subscribeUiDisplayScale(listener: (scale: UiDisplayScale) => void): () => void {
  return subscribeAppearanceField('uiScale', listener);
}
