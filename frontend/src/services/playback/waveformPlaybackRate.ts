// The global playback rate: always one of the presets, stored with the
// waveform preferences, labelled "1x" / "1.5x" and, in the menu, "1.0" / "1.5".

export const WAVEFORM_PLAYBACK_RATE_PRESETS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3] as const;

/** The nearest preset (the lower one on a tie); 1 for anything not finite. */
export function snapWaveformPlaybackRate(rate: number): number {
  if (!Number.isFinite(rate)) return 1;
  let best: number = WAVEFORM_PLAYBACK_RATE_PRESETS[0];
  for (const p of WAVEFORM_PLAYBACK_RATE_PRESETS) if (Math.abs(p - rate) < Math.abs(best - rate)) best = p;
  return best;
}

export const clampWaveformPlaybackRate = snapWaveformPlaybackRate;

export const WAVEFORM_PLAYBACK_RATE_FASTER_PRESETS = WAVEFORM_PLAYBACK_RATE_PRESETS.filter((r) => r > 1);
export const WAVEFORM_PLAYBACK_RATE_SLOWER_PRESETS = WAVEFORM_PLAYBACK_RATE_PRESETS.filter((r) => r < 1);

export function formatWaveformPlaybackRateLabel(rate: number): string {
  const r = snapWaveformPlaybackRate(rate);
  return r === 1 ? '1x' : `${r}x`;
}

export function formatWaveformPlaybackRatePresetMenuLabel(preset: number): string {
  return preset === 1 ? '1.0' : String(preset);
}
