// Accent colour presets; the brand saffron is the default.

export interface OfficeAccentTones {
  base: string;
  mid: string;
  deep: string;
  light: string;
  surface: string;
  border: string;
}

export interface OfficeAccentPreset extends OfficeAccentTones {
  id: string;
  label: string;
}

export const OFFICE_ACCENT_COLOR_STORAGE_KEY = 'velto.office-accent-color.v2';
export const LEGACY_OFFICE_ACCENT_THEME_STORAGE_KEY = 'velto.office-accent-theme.v1';
export const BRAND_ACCENT_COLOR = '#c58a43';

export const OFFICE_ACCENT_PRESETS: readonly OfficeAccentPreset[] = [
  { id: 'brand', label: '品牌（藏红花）', base: '#C58A43', mid: '#85530f', deep: '#452800', light: '#ffddba', surface: '#f9f3ec', border: '#eedcc7' },
  { id: 'blue', label: '蓝色', base: '#0078D4', mid: '#005A9E', deep: '#004578', light: '#DEECF9', surface: '#EFF6FC', border: '#C7E0F4' },
  { id: 'red', label: '红色', base: '#D13438', mid: '#A4262C', deep: '#751A1F', light: '#FDE7E9', surface: '#FEF1F1', border: '#F1BBBC' },
  { id: 'orange', label: '橙色', base: '#CA5010', mid: '#993B0A', deep: '#6B2A07', light: '#FFEDD6', surface: '#FDF3EC', border: '#F4D4BC' },
  { id: 'green', label: '绿色', base: '#107C10', mid: '#0B5A0B', deep: '#074007', light: '#DFF6DD', surface: '#EDF7ED', border: '#B7DEB8' },
  { id: 'indigo', label: '靛蓝', base: '#3D4F5D', mid: '#2F3E4A', deep: '#1E2830', light: '#DCE4E8', surface: '#EEF1F3', border: '#C5D0D6' },
  { id: 'pink', label: '粉色', base: '#E3008C', mid: '#AD0069', deep: '#770049', light: '#FCE4F3', surface: '#FDF0F8', border: '#F5B8DD' },
  { id: 'teal', label: '青绿', base: '#038387', mid: '#026466', deep: '#014446', light: '#D5F3F4', surface: '#E6F7F7', border: '#A8DFE0' },
  { id: 'gray', label: '灰色', base: '#69797E', mid: '#4F5D62', deep: '#323A3D', light: '#E8EBEC', surface: '#F0F2F3', border: '#C8CFD2' },
];

export const BRAND_ACCENT_PRESET: OfficeAccentPreset = OFFICE_ACCENT_PRESETS[0]!;

/** The base colour of a legacy preset id ("purple" counts as indigo; unknown gives the brand). */
export function legacyAccentPresetBase(id: string | null | undefined): string {
  const wanted = id === 'purple' ? 'indigo' : id;
  const preset = OFFICE_ACCENT_PRESETS.find((p) => p.id === wanted) ?? BRAND_ACCENT_PRESET;
  return preset.base.toLowerCase();
}
