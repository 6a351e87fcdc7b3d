// The colour ramp derived from one accent colour, in HSL.
import { BRAND_ACCENT_PRESET, type OfficeAccentTones } from '../config/officeAccentThemes';
import { clamp } from './clamp';

/** "#rgb" or "#rrggbb" (any case) as "#rrggbb" in lower case; anything else is null. */
export function normalizeAccentColor(text: string | null | undefined): string | null {
  const t = (text ?? '').trim();
  const short = /^#([0-9a-fA-F])([0-9a-fA-F])([0-9a-fA-F])$/.exec(t);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase();
  if (/^#[0-9a-fA-F]{6}$/.test(t)) return t.toLowerCase();
  return null;
}

export interface Hsl {
  /** Hue in degrees, 0..360. */
  h: number;
  /** Saturation, 0..1. */
  s: number;
  /** Lightness, 0..1. */
  l: number;
}

export function hexToHsl(hex: string): Hsl {
  const r = parseInt(hex.slice(1, 3), 16) / 255;
  const g = parseInt(hex.slice(3, 5), 16) / 255;
  const b = parseInt(hex.slice(5, 7), 16) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return { h: 0, s: 0, l };
  const s = d / (1 - Math.abs(2 * l - 1));
  let h: number;
  if (max === r) h = ((g - b) / d) % 6;
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  h *= 60;
  if (h < 0) h += 360;
  return { h, s, l };
}

const clamp01 = (v: number) => clamp(v, 0, 1);

export function hslToHex({ h, s, l }: Hsl): string {
  const sat = clamp01(s);
  const light = clamp01(l);
  const c = (1 - Math.abs(2 * light - 1)) * sat;
  const hp = (((h % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  let rgb: [number, number, number];
  if (hp < 1) rgb = [c, x, 0];
  else if (hp < 2) rgb = [x, c, 0];
  else if (hp < 3) rgb = [0, c, x];
  else if (hp < 4) rgb = [0, x, c];
  else if (hp < 5) rgb = [x, 0, c];
  else rgb = [c, 0, x];
  const m = light - c / 2;
  return `#${rgb
    .map((v) => Math.round(clamp01(v + m) * 255).toString(16).padStart(2, '0'))
    .join('')}`;
}

export interface AccentRamp extends OfficeAccentTones {
  /** The base's hue in whole degrees. */
  hue: number;
  /** The base's saturation in whole percent. */
  saturationPct: number;
  /** The base's lightness in whole percent. */
  lightnessPct: number;
}

function rounded(hsl: Hsl): Pick<AccentRamp, 'hue' | 'saturationPct' | 'lightnessPct'> {
  return { hue: Math.round(hsl.h), saturationPct: Math.round(hsl.s * 100), lightnessPct: Math.round(hsl.l * 100) };
}

/** The tones of an accent colour; an invalid base gives the brand preset's fixed tones. */
export function deriveAccentRamp(baseText: string): AccentRamp {
  const base = normalizeAccentColor(baseText);
  if (!base) {
    const brand = BRAND_ACCENT_PRESET;
    return {
      base: brand.base.toLowerCase(),
      mid: brand.mid,
      deep: brand.deep,
      light: brand.light,
      surface: brand.surface,
      border: brand.border,
      ...rounded(hexToHsl(brand.base.toLowerCase())),
    };
  }
  const { h, s, l } = hexToHsl(base);
  return {
    base,
    mid: hslToHex({ h, s, l: l * 0.62 }),
    deep: hslToHex({ h, s, l: l * 0.38 }),
    light: hslToHex({ h, s: s * 0.55, l: Math.max(0.88, l + (1 - l) * 0.75) }),
    surface: hslToHex({ h, s: s * 0.35, l: Math.max(0.94, l + (1 - l) * 0.85) }),
    border: hslToHex({ h, s: s * 0.45, l: Math.max(0.82, l + (1 - l) * 0.55) }),
    ...rounded({ h, s, l }),
  };
}
