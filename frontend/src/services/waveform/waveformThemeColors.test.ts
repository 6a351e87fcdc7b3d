import { afterEach, describe, expect, it, vi } from 'vitest';
import { readWaveformSurferPalette } from './waveformThemeColors';

afterEach(() => {
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('data-theme');
  vi.restoreAllMocks();
});

describe('waveform palette', () => {
  it('is read again only when the theme or the root style changes', () => {
    const root = document.documentElement;
    root.style.setProperty('--zen-wf-wave', '#111111');
    const reads = vi.spyOn(window, 'getComputedStyle');
    expect(readWaveformSurferPalette().waveColor).toBe('#111111');
    const first = reads.mock.calls.length;
    expect(readWaveformSurferPalette().waveColor).toBe('#111111');
    expect(reads.mock.calls.length).toBe(first);

    root.setAttribute('data-theme', 'dark');
    root.style.setProperty('--zen-wf-wave', '#222222');
    expect(readWaveformSurferPalette().waveColor).toBe('#222222');
    root.style.setProperty('--zen-wf-wave', '#333333');
    expect(readWaveformSurferPalette().waveColor).toBe('#333333');
  });
});
