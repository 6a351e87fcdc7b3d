import { beforeEach, describe, expect, it } from 'vitest';
import { deriveAccentRamp, normalizeAccentColor } from './accentRamp';
import { readCspLayoutRulesForElement } from './cspElementLayout';
import { applyOfficeAccentColor, readStoredOfficeAccentColor, resetOfficeAccentColor } from '../services/ui/officeAccentColor';
import { applyOfficeShellTheme, initOfficeShellTheme } from '../services/ui/officeShellTheme';

describe('normalizeAccentColor', () => {
  it.each([
    ['#ABC', '#aabbcc'],
    ['#C58A43', '#c58a43'],
    ['  #0078d4 ', '#0078d4'],
    ['0078d4', null],
    ['#12345', null],
    ['#ggg', null],
    ['', null],
  ])('%s → %s', (input, expected) => {
    expect(normalizeAccentColor(input)).toBe(expected);
  });
});

describe('deriveAccentRamp', () => {
  it.each([
    // pure red: h 0, s 1, l 0.5
    ['#ff0000', { mid: '#9e0000', deep: '#610000', light: '#f1d0d0', surface: '#f5eaea', border: '#e6bcbc', hue: 0, saturationPct: 100, lightnessPct: 50 }],
    // grey: no saturation, lightness raised to the floors
    ['#808080', { mid: '#4f4f4f', deep: '#313131', light: '#e0e0e0', surface: '#f0f0f0', border: '#d1d1d1', hue: 0, saturationPct: 0, lightnessPct: 50 }],
    // white: the light tones stay white
    ['#ffffff', { mid: '#9e9e9e', deep: '#616161', light: '#ffffff', surface: '#ffffff', border: '#ffffff', hue: 0, saturationPct: 0, lightnessPct: 100 }],
    // pure blue: the hue survives the round trip
    ['#0000ff', { mid: '#00009e', deep: '#000061', light: '#d0d0f1', surface: '#eaeaf5', border: '#bcbce6', hue: 240, saturationPct: 100, lightnessPct: 50 }],
  ])('%s', (base, expected) => {
    expect(deriveAccentRamp(base)).toEqual({ base, ...expected });
  });

  it('gives the brand preset tones for an invalid base', () => {
    expect(deriveAccentRamp('saffron')).toEqual({
      base: '#c58a43',
      mid: '#85530f',
      deep: '#452800',
      light: '#ffddba',
      surface: '#f9f3ec',
      border: '#eedcc7',
      hue: 33,
      saturationPct: 53,
      lightnessPct: 52,
    });
  });
});

describe('accent colour on the root', () => {
  beforeEach(() => {
    localStorage.clear();
    resetOfficeAccentColor();
    applyOfficeShellTheme('default', { reapplyAccent: false });
  });

  const root = () => document.documentElement;

  it('stores #ABC as #aabbcc and writes its ramp as root variables', () => {
    expect(applyOfficeAccentColor('#ABC')).toBe('#aabbcc');
    expect(localStorage.getItem('velto.office-accent-color.v2')).toBe('#aabbcc');
    const rules = readCspLayoutRulesForElement(root());
    expect(rules).toContain('--zen-saffron:#aabbcc');
    expect(rules).toContain('--workbench-toggle-active-text:#ffffff');
    expect(rules).toContain('--accent-s:25%');
    expect(rules).toMatch(/^\[data-csp-layout-id="[^"]+"\]\{/);
  });

  it('clears the overrides for the brand colour in any case', () => {
    applyOfficeAccentColor('#0078d4');
    expect(readCspLayoutRulesForElement(root())).not.toBe('');
    root().setAttribute('data-accent-theme', 'blue');
    applyOfficeAccentColor('#C58A43');
    expect(readCspLayoutRulesForElement(root())).toBe('');
    expect(root().hasAttribute('data-accent-theme')).toBe(false);
    expect(localStorage.getItem('velto.office-accent-color.v2')).toBe('#c58a43');
  });

  it('keeps the stored colour when given an invalid text', () => {
    applyOfficeAccentColor('#d13438');
    expect(applyOfficeAccentColor('red')).toBe('#d13438');
  });

  it.each([
    ['teal', '#038387'],
    ['purple', '#3d4f5d'],
    ['no-such-preset', '#c58a43'],
  ])('migrates the legacy preset %s once', (legacy, expected) => {
    localStorage.clear();
    localStorage.setItem('velto.office-accent-theme.v1', legacy);
    expect(readStoredOfficeAccentColor()).toBe(expected);
    expect(localStorage.getItem('velto.office-accent-color.v2')).toBe(expected);
    expect(localStorage.getItem('velto.office-accent-theme.v1')).toBeNull();
  });

  it('applies the stored theme and accent at start-up', () => {
    localStorage.setItem('velto.office-shell-theme.v1', 'black');
    localStorage.setItem('velto.office-accent-color.v2', '#107c10');
    initOfficeShellTheme();
    expect(root().getAttribute('data-shell-theme')).toBe('black');
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(readCspLayoutRulesForElement(root())).toContain('--zen-saffron:#107c10');
    applyOfficeShellTheme('light-gray');
    expect(root().getAttribute('data-shell-theme')).toBe('light-gray');
    expect(root().hasAttribute('data-theme')).toBe(false);
    applyOfficeShellTheme('nonsense');
    expect(root().hasAttribute('data-shell-theme')).toBe(false);
    expect(localStorage.getItem('velto.office-shell-theme.v1')).toBe('default');
  });
});
