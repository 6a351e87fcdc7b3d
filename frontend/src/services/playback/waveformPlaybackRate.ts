// The global playback rate: always one of the presets, stored with the
// waveform preferences, labelled "1x" / "1.5x" and, in the menu, "1.0" / "1.5".
import { snapWaveformPlaybackRate, WAVEFORM_PLAYBACK_RATE_PRESETS } from '../../stores/waveformPrefs';

export { snapWaveformPlaybackRate, WAVEFORM_PLAYBACK_RATE_PRESETS };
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
