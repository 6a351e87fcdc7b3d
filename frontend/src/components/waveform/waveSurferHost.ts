// wavesurfer.js as the media host only: it reports "ready" and the duration,
// accepts seeks and, outside the desktop shell, plays through its media
// element. It never draws: its renderer is collapsed to a stub, its frame
// clock stopped and its progress painting switched off.
import WaveSurfer from 'wavesurfer.js';
import { logDesktopUi } from '../../services/desktopUiLog';
import { readWaveformSurferPalette } from '../../services/waveform/waveformThemeColors';
import { applyWaveSurferShadowCspNonce, withWaveSurferCspNonce } from '../../utils/waveSurferCspNonce';

export const WAVEFORM_SURFER_BAR_DISPLAY = { barWidth: 2, barGap: 1, barRadius: 2, barHeight: 0.88 } as const;
export const WAVEFORM_DECODE_SAMPLE_RATE = 8000;

/** One channel holding the single pair [0, 0]. */
export function buildWaveSurferMediaOnlyStubPeaks(): Float32Array[] {
  return [new Float32Array([0, 0])];
}

/** The renderer's zoom within its width budget. */
export function clampPxPerSecForWaveSurferRender(px: number, durationSec: number): number {
  const d = Math.max(durationSec, 0.5);
  const v = Math.min(px, 327_680 / d, 40_960 / d);
  return Math.min(1200, Math.max(0.05, v));
}

type Internals = {
  timer?: { stop(): void; start(): void };
  updateProgress?: (t?: number) => number;
  renderer?: { renderProgress?: (p: number, playing?: boolean) => void };
  __veltoSilenced?: boolean;
};

export function isWaveSurferMediaOnlyCollapsed(ws: WaveSurfer): boolean {
  const o = ws.options;
  return o.minPxPerSec === 0 && o.fillParent === true && (o.peaks?.[0]?.length ?? 0) <= 2;
}

/** Idempotent, so that it cannot loop with the after-render event. */
export function collapseWaveSurferToMediaOnly(ws: WaveSurfer): boolean {
  const d = ws.getDuration();
  if (!Number.isFinite(d) || d <= 0 || isWaveSurferMediaOnlyCollapsed(ws)) return false;
  try {
    ws.setOptions({ peaks: buildWaveSurferMediaOnlyStubPeaks(), duration: d, minPxPerSec: 0, fillParent: true });
  } catch {
    return false;
  }
  return true;
}

/** Stops the instance's frame timer for good and makes its progress painting a no-op. */
export function silenceWaveSurferRendererClock(ws: WaveSurfer): boolean {
  const w = ws as unknown as Internals;
  if (w.__veltoSilenced) return false;
  w.__veltoSilenced = true;
  try {
    w.timer?.stop();
    if (w.timer) w.timer.start = () => undefined;
  } catch {
    // an internal that moved: the instance still plays
  }
  w.updateProgress = (t?: number) => (typeof t === 'number' ? t : ws.getCurrentTime() || 0);
  if (w.renderer) w.renderer.renderProgress = () => undefined;
  return true;
}

/** Keeps the host's own (collapsed) scroll in step with the tier's. */
export function syncWaveSurferScrollFromTier(ws: WaveSurfer | null, scrollLeftPx: number): void {
  if (!ws) return;
  try {
    const wrapper = ws.getWrapper();
    const scroller = wrapper.parentElement;
    if (!scroller) return;
    const max = Math.max(0, scroller.scrollWidth - scroller.clientWidth);
    const target = Math.min(max, Math.max(0, scrollLeftPx));
    if (Math.abs(scroller.scrollLeft - target) > 0.5) scroller.scrollLeft = target;
  } catch {
    // destroyed meanwhile
  }
}

export interface CreateHostOptions {
  container: HTMLElement;
  mediaUrl: string | null;
  durationSec: number;
  heightPx: number;
  interact: boolean;
  /** The media element that plays in served mode (kept in the document). */
  media?: HTMLMediaElement;
}

export function createWaveSurferHost(o: CreateHostOptions): WaveSurfer {
  const palette = readWaveformSurferPalette();
  const withPeaks = o.durationSec > 0;
  const ws = WaveSurfer.create(
    withWaveSurferCspNonce({
      container: o.container,
      ...(o.mediaUrl ? { url: o.mediaUrl } : {}),
      ...(o.media ? { media: o.media } : {}),
      ...(withPeaks ? { peaks: buildWaveSurferMediaOnlyStubPeaks(), duration: o.durationSec } : { sampleRate: WAVEFORM_DECODE_SAMPLE_RATE }),
      height: Math.max(1, Math.round(o.heightPx)),
      normalize: true,
      maxPeak: 1,
      waveColor: palette.waveColor,
      progressColor: palette.progressColor,
      cursorColor: palette.cursorColor,
      cursorWidth: 0,
      ...WAVEFORM_SURFER_BAR_DISPLAY,
      minPxPerSec: 0,
      dragToSeek: false,
      interact: o.interact,
      autoScroll: false,
      autoCenter: false,
      hideScrollbar: true,
      fillParent: true,
    }),
  );
  applyWaveSurferShadowCspNonce(o.container);
  return ws;
}

// console.warn is the page's: the filter goes on once.
let filterInstalled = false;

/** Drops the library's abort noise during teardown; tags CodeMirror's layout warnings. */
export function installWaveSurferProgressAbortWarnFilter(): void {
  if (filterInstalled || typeof console === 'undefined') return;
  filterInstalled = true;
  const warn = console.warn.bind(console);
  console.warn = (...args: unknown[]) => {
    const first = args[0];
    const text = typeof first === 'string' ? first : '';
    if (text.startsWith('Progress tracking error:') && args.some((a) => a instanceof Error && a.name === 'AbortError')) return;
    if (text.startsWith('Viewport failed to stabilize') || text.startsWith('Measure loop restarted more than 5 times')) {
      warn(`[codemirror] ${text}`, ...args.slice(1));
      return;
    }
    warn(...args);
  };
}

export function logWaveformHost(level: 'INFO' | 'WARN' | 'ERROR', line: string): void {
  logDesktopUi(level, line);
}
