// What the waveform area is doing, and the texts it shows in the pane's
// centre and in the editor's footer.

export type WaveformPeaksPhase = 'idle' | 'generating' | 'decode' | 'peaks' | 'unavailable';

export interface WaveformPhaseInputs {
  mediaUrl: string | null;
  peaksApplied: boolean;
  hasCache: boolean;
  peaksUnavailable: boolean;
  deferDecodeMount: boolean;
  rendererReady: boolean;
  backgroundGenerationEnabled: boolean;
}

export function resolveWaveformPeaksPhase(i: WaveformPhaseInputs): WaveformPeaksPhase {
  if (!i.mediaUrl) return 'idle';
  if (i.peaksApplied && i.hasCache) return 'peaks';
  if (i.peaksUnavailable) return 'unavailable';
  if (i.deferDecodeMount && !i.rendererReady) return 'generating';
  if (!i.rendererReady && !i.deferDecodeMount) return 'decode';
  if (!i.backgroundGenerationEnabled) return 'decode';
  return i.rendererReady ? 'decode' : 'generating';
}

export interface WaveformStatusLabelInputs {
  phase: WaveformPeaksPhase;
  peaksError: string | null;
  rendererReady: boolean;
  mediaDurationSec: number;
  hasCache: boolean;
  mountDeferTimedOut: boolean;
}

export const WAVEFORM_FAILED_PREFIX = '波形生成失败：';

export function resolveWaveformCenterStatusLabel(i: WaveformStatusLabelInputs): string | null {
  if (i.peaksError) return `${WAVEFORM_FAILED_PREFIX}${i.peaksError}`;
  if (i.phase === 'unavailable') return '波形生成失败';
  const working = i.phase === 'generating' || i.phase === 'decode';
  const waiting = i.mediaDurationSec > 0 && !i.hasCache && (working || !i.rendererReady);
  if (waiting || working) {
    if (!i.rendererReady) {
      if (i.phase === 'generating') return i.mountDeferTimedOut ? '正在加载波形…' : '正在生成波形…';
      return '正在加载波形…';
    }
    return '正在生成波形…';
  }
  return null;
}

export function resolveWaveformFooterStatusLabel(i: WaveformStatusLabelInputs): string | null {
  if (i.peaksError) return `${WAVEFORM_FAILED_PREFIX}${i.peaksError}`;
  if (i.phase === 'decode' && i.rendererReady) return '正在优化波形…';
  return null;
}
