// The media host of the open recording and, in the window, its native
// player. The host mounts once the first peaks are there (or at once for
// long recordings), collapsed and silent; in the window it is visual-only
// and the engine plays; in served mode its media element plays.
import { addZoomProfileSpan } from '../../services/waveform/waveformDevProfiles';
import { useCallback, useEffect, useRef, useState } from 'react';
import type WaveSurfer from 'wavesurfer.js';
import { currentShellTransport, isShellRuntime } from '../../config/env';
import { peakLevelAssetUrl, scopedWaveformFileMeta } from '../../ipc/waveformPeaksApi';
import { logDesktopUi } from '../../services/desktopUiLog';
import { registerWaveformPreSwitch, startNativePlaybackRun, type NativePlaybackRun } from '../../services/playback/nativePlaybackController';
import { requestWaveformSegmentBandPaint } from '../../services/waveform/tierScrollFrameCoordinator';
import { bumpWaveformTransportEpoch, patchWaveformPlayback, waveformPlaybackStore } from '../../stores/waveformPlaybackStore';
import { readWaveformSurferPalette } from '../../services/waveform/waveformThemeColors';
import { readStoredWaveformGlobalPlaybackRate } from '../../stores/waveformPrefs';
import {
  collapseWaveSurferToMediaOnly,
  createWaveSurferHost,
  installWaveSurferProgressAbortWarnFilter,
  silenceWaveSurferRendererClock,
  syncWaveSurferScrollFromTier,
} from './waveSurferHost';
import { afterNextPaint } from '../../utils/afterNextPaint';

installWaveSurferProgressAbortWarnFilter();

export const MOUNT_DEFER_TIMEOUT_MS = 90_000;
export const CONTAINER_NOT_READY_TEXT = '波形容器未就绪，请切换文件或重新打开项目';
export const DURATION_NOT_READY_TEXT = '音频时长未就绪，请稍后重试';

/** The native engine plays in the application's window when the file has a recording on disk. */
export function resolveUseNativeTransport(mediaDiskPath: string | null): boolean {
  return currentShellTransport() === 'window' && !!mediaDiskPath;
}

// The page's last logged render path, so a repeat is not logged again.
let lastRenderPath = '';
export function logWaveformRenderPath(path: 'peaks' | 'decode', reason: string, detail?: string): void {
  const key = `${path}|${reason}`;
  if (!detail && key === lastRenderPath) return;
  lastRenderPath = key;
  const warn = path === 'decode' && reason !== 'mount_decode_background_off';
  logDesktopUi(warn ? 'WARN' : 'INFO', `parity waveform: render_path=${path} reason=${reason}${detail ? ` ${detail}` : ''}`);
}
export function resetWaveformRenderPathLog(): void {
  lastRenderPath = '';
}

/** Compares the peaks file's size on disk with what the asset handler serves (window only). */
export async function probeWaveformAssetFetchParity(label: string, diskPath: string, assetUrl: string): Promise<void> {
  if (!isShellRuntime() || !diskPath || !assetUrl) return;
  let disk: number;
  try {
    disk = (await scopedWaveformFileMeta(diskPath)).diskBytes;
  } catch (err) {
    // Peaks under a custom media folder lie outside the data root, which
    // the size probe refuses by design: nothing to compare.
    logDesktopUi('INFO', `parity waveform: asset_fetch_parity label=${label} skipped=${String(err).slice(0, 120)}`);
    return;
  }
  try {
    const res = await fetch(assetUrl);
    if (!res.ok) {
      logDesktopUi('WARN', `parity waveform: asset_fetch_parity label=${label} fetch_status=${res.status}`);
      return;
    }
    const fetched = (await res.arrayBuffer()).byteLength;
    const ratio = disk > 0 ? fetched / disk : 0;
    logDesktopUi(
      fetched < disk - 64 ? 'WARN' : 'INFO',
      `parity waveform: asset_fetch_parity label=${label} disk=${disk} fetched=${fetched} ratio=${ratio.toFixed(4)}`,
    );
  } catch (err) {
    logDesktopUi('WARN', `parity waveform: asset_fetch_parity label=${label} err=${String(err instanceof Error ? err.message : err).slice(0, 120)}`);
  }
}

/** Whether the host waits for the first peaks, and whether that wait gave up. */
export function useWaveformTimelineMountGate(o: {
  mediaUrl: string | null;
  mediaDurationSec: number;
  backgroundPeaksEnabled: boolean;
  peaksLoading: boolean;
  hasPeakCache: boolean;
  peaksUnavailable: boolean;
}): { deferDecodeMount: boolean; mountDeferTimedOut: boolean; deferRequested: boolean } {
  const deferRequested =
    !(o.mediaDurationSec > 1800) && o.backgroundPeaksEnabled && o.peaksLoading && !o.hasPeakCache && !o.peaksUnavailable;
  const [timedOut, setTimedOut] = useState(false);
  useEffect(() => {
    setTimedOut(false);
    if (!deferRequested || !o.mediaUrl) return;
    const t = setTimeout(() => {
      setTimedOut(true);
      logDesktopUi('WARN', `parity waveform_mount: defer_timeout_ms=${MOUNT_DEFER_TIMEOUT_MS} fallback=decode`);
    }, MOUNT_DEFER_TIMEOUT_MS);
    return () => clearTimeout(t);
  }, [deferRequested, o.mediaUrl]);
  return { deferDecodeMount: deferRequested && !timedOut, mountDeferTimedOut: timedOut, deferRequested };
}

export interface ProjectWaveformHostOptions {
  mediaUrl: string | null;
  mediaDiskPath: string | null;
  busy: boolean;
  deferDecodeMount: boolean;
  layoutDurationSec: number;
  layoutDurationRef: { current: number };
  renderHeightPx: number;
  onHeightApplied(px: number): void;
  containerRef: React.RefObject<HTMLDivElement | null>;
  readTierScrollLeft(): number;
  /** The first peaks level file, for the asset fetch comparison. */
  peaksProbePath: string | null;
}

export interface ProjectWaveformHostApi {
  wsRef: React.RefObject<WaveSurfer | null>;
  useNativeTransport: boolean;
  peaksApplied: boolean;
  destroyWave(): void;
  exportMinimapPeaks(width: number): number[][] | null;
}

export function useProjectWaveformHost(o: ProjectWaveformHostOptions): ProjectWaveformHostApi {
  const wsRef = useRef<WaveSurfer | null>(null);
  const unsubsRef = useRef<Array<() => void>>([]);
  const appliedHeightRef = useRef<number | null>(null);
  const pendingHeightRef = useRef<number | null>(null);
  const [stubApplied, setStubApplied] = useState(false);
  const optsRef = useRef(o);
  optsRef.current = o;
  const useNativeTransport = resolveUseNativeTransport(o.mediaDiskPath);
  const visualOnly = useNativeTransport;

  const destroyWave = useCallback(() => {
    for (const u of unsubsRef.current) u();
    unsubsRef.current = [];
    const ws = wsRef.current;
    wsRef.current = null;
    if (ws) {
      try {
        ws.destroy();
      } catch {
        // already gone
      }
    }
    pendingHeightRef.current = null;
    appliedHeightRef.current = null;
    setStubApplied(false);
    const media = waveformPlaybackStore.getState().mediaElement;
    media?.remove();
    patchWaveformPlayback({ isReady: false, isPlaying: false, duration: 0, currentTime: 0, mediaElement: null });
  }, []);

  // The media host goes before the next one is created, also at a file switch.
  useEffect(() => registerWaveformPreSwitch(() => destroyWave()), [destroyWave]);

  const mediaKey = visualOnly ? o.mediaDiskPath : o.mediaUrl;
  const durationKnown = o.layoutDurationSec > 0;
  useEffect(() => {
    destroyWave();
    resetWaveformRenderPathLog();
    patchWaveformPlayback({ useNativeTransport });
    const { mediaUrl, mediaDiskPath } = optsRef.current;
    if ((!mediaUrl && !visualOnly) || (visualOnly && !mediaDiskPath)) {
      patchWaveformPlayback({ loadError: null });
      return;
    }
    if (optsRef.current.deferDecodeMount) {
      logDesktopUi('INFO', 'parity waveform_mount: defer=true waiting_for_peaks');
      return;
    }
    let disposed = false;
    let frames = 0;
    let raf = 0;
    const mount = () => {
      if (disposed) return;
      const container = optsRef.current.containerRef.current;
      if (!container || !container.isConnected) {
        frames += 1;
        if (frames >= 60) {
          logDesktopUi('WARN', 'waveform mount: container not connected after wait');
          patchWaveformPlayback({ loadError: CONTAINER_NOT_READY_TEXT });
          return;
        }
        raf = requestAnimationFrame(mount);
        return;
      }
      const duration = optsRef.current.layoutDurationRef.current > 0 ? optsRef.current.layoutDurationRef.current : optsRef.current.layoutDurationSec;
      if (visualOnly && !(duration > 0)) {
        logDesktopUi('WARN', 'waveform mount: native visual-only needs layout duration');
        patchWaveformPlayback({ loadError: DURATION_NOT_READY_TEXT });
        return;
      }
      if (duration > 0) {
        logWaveformRenderPath('peaks', 'mount_media_only', `${visualOnly ? 'stub_peaks native_visual_only' : 'stub_peaks'} dur=${duration.toFixed(1)}`);
      } else {
        logWaveformRenderPath('decode', 'mount_decode_no_cache', 'no_peak_cache');
      }
      let media: HTMLMediaElement | undefined;
      if (!visualOnly && mediaUrl) {
        media = document.createElement('audio');
        media.preload = 'metadata';
        media.setAttribute('data-waveform-media', '1');
        media.hidden = true;
        container.parentElement?.appendChild(media);
        patchWaveformPlayback({ mediaElement: media });
      }
      const loadStart = performance.now();
      const ws = createWaveSurferHost({
        container,
        mediaUrl: visualOnly ? null : mediaUrl,
        durationSec: duration,
        heightPx: optsRef.current.renderHeightPx,
        interact: !optsRef.current.busy,
        media,
      });
      addZoomProfileSpan('wsLoad', performance.now() - loadStart);
      wsRef.current = ws;
      appliedHeightRef.current = Math.round(optsRef.current.renderHeightPx);
      setStubApplied(duration > 0);
      const live = () => !disposed && wsRef.current === ws;
      const u: Array<() => void> = [];
      u.push(
        ws.on('ready', (d) => {
          if (!live()) return;
          patchWaveformPlayback({ loadError: null, isReady: true, duration: d });
          collapseWaveSurferToMediaOnly(ws);
          silenceWaveSurferRendererClock(ws);
          logDesktopUi('INFO', '[ws2b] WaveSurfer media-only (collapsed + silenced clock)');
          const probe = optsRef.current.peaksProbePath;
          if (probe && !visualOnly) void probeWaveformAssetFetchParity('ws_ready', probe, peakLevelAssetUrl(probe));
          queueMicrotask(() => syncWaveSurferScrollFromTier(ws, optsRef.current.readTierScrollLeft()));
        }),
      );
      u.push(
        ws.on('error', (err) => {
          if (!live()) return;
          const e = err as unknown as { name?: string; message?: string };
          if (e?.name === 'AbortError') return;
          const text = e?.message ?? String(err);
          logDesktopUi('ERROR', `waveform wavesurfer: ${text}`);
          patchWaveformPlayback({ loadError: text, isReady: false });
        }),
      );
      if (!visualOnly) {
        u.push(ws.on('play', () => live() && patchWaveformPlayback({ isPlaying: true })));
        const stopped = () => live() && patchWaveformPlayback({ isPlaying: false, currentTime: ws.getCurrentTime() });
        u.push(ws.on('pause', stopped));
        u.push(ws.on('finish', stopped));
        u.push(
          ws.on('timeupdate', (t) => {
            if (!live()) return;
            if (!ws.isPlaying()) {
              patchWaveformPlayback({ currentTime: t });
              requestWaveformSegmentBandPaint();
            }
          }),
        );
      }
      u.push(
        ws.on('redrawcomplete', () => {
          if (!live()) return;
          collapseWaveSurferToMediaOnly(ws);
          syncWaveSurferScrollFromTier(ws, optsRef.current.readTierScrollLeft());
          const pending = pendingHeightRef.current;
          if (pending !== null) {
            pendingHeightRef.current = null;
            appliedHeightRef.current = pending;
            optsRef.current.onHeightApplied(pending);
          }
        }),
      );
      unsubsRef.current = u;
      if (visualOnly) logDesktopUi('INFO', '[s4] WaveSurfer visual-only (no MediaElement url)');
      else if (duration > 0 && optsRef.current.peaksProbePath) {
        void probeWaveformAssetFetchParity('mount_peaks_bootstrap', optsRef.current.peaksProbePath, peakLevelAssetUrl(optsRef.current.peaksProbePath));
      }
    };
    // Made after the screen's next paint: the library reads its container's
    // height as it builds, which would lay the whole new screen out an extra
    // time before its first frame.
    const cancelFirst = afterNextPaint(mount);
    return () => {
      disposed = true;
      cancelFirst();
      cancelAnimationFrame(raf);
      destroyWave();
    };
    // The mount keys on the media (the disk path in visual-only mode), the defer flag and whether a duration exists.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mediaKey, o.mediaDiskPath, o.deferDecodeMount, visualOnly, durationKnown, destroyWave]);

  // Height: set on the instance once ready; the after-render event confirms it.
  const isReady = waveformPlaybackStore.getState().isReady;
  useEffect(() => {
    const ws = wsRef.current;
    if (!ws || o.busy) return;
    const h = Math.round(o.renderHeightPx);
    if (appliedHeightRef.current !== null && Math.abs(appliedHeightRef.current - h) < 0.5) {
      o.onHeightApplied(h);
      return;
    }
    pendingHeightRef.current = h;
    try {
      ws.setOptions({ height: h });
    } catch {
      pendingHeightRef.current = null;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [o.renderHeightPx, o.busy, isReady]);

  useEffect(() => {
    try {
      wsRef.current?.setOptions({ interact: !o.busy });
    } catch {
      // not ready yet
    }
  }, [o.busy]);

  // Appearance changes recolour the (invisible) host like the canvases.
  useEffect(() => {
    const obs = new MutationObserver(() => {
      const ws = wsRef.current;
      if (!ws) return;
      const p = readWaveformSurferPalette();
      try {
        ws.setOptions({ waveColor: p.waveColor, progressColor: p.progressColor, cursorColor: p.cursorColor });
      } catch {
        // destroyed
      }
    });
    obs.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-shell-theme', 'class'] });
    return () => obs.disconnect();
  }, []);

  // The native player of the window: one run per recording.
  const nativeRunRef = useRef<NativePlaybackRun | null>(null);
  useEffect(() => {
    const path = o.mediaDiskPath;
    patchWaveformPlayback({ audioLoadError: null });
    if (!useNativeTransport || !path) {
      patchWaveformPlayback({ audioReady: false });
      return;
    }
    const hint = Math.max(0, optsRef.current.layoutDurationRef.current > 0 ? optsRef.current.layoutDurationRef.current : optsRef.current.layoutDurationSec);
    const run = startNativePlaybackRun(path, hint, {
      setIsPlaying: (p) => patchWaveformPlayback({ isPlaying: p }),
      setDuration: (d) => patchWaveformPlayback({ duration: d }),
      setCurrentTime: (t) => patchWaveformPlayback({ currentTime: t }),
      setLoadError: (e) => patchWaveformPlayback({ audioLoadError: e }),
      setAudioReady: (r) => patchWaveformPlayback({ audioReady: r }),
      onTransportEpoch: () => bumpWaveformTransportEpoch(),
      publishTransport: (t) => patchWaveformPlayback({ transport: t }),
      applyGlobalPlaybackRate: (t) => {
        void t.setRate(readStoredWaveformGlobalPlaybackRate()).catch(() => undefined);
      },
      // While playing, positions go to the visual clock (the playback engine
      // listens to the transport), not to the store every screen re-renders on.
      onAudioprocess: () => undefined,
      layoutDurationRef: optsRef.current.layoutDurationRef,
    });
    nativeRunRef.current = run;
    const unregister = registerWaveformPreSwitch(() => run.release());
    return () => {
      unregister();
      if (nativeRunRef.current === run) nativeRunRef.current = null;
      void run.release();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [useNativeTransport, o.mediaDiskPath]);

  const exportMinimapPeaks = useCallback((width: number): number[][] | null => {
    const ws = wsRef.current;
    if (!ws || !waveformPlaybackStore.getState().isReady) return null;
    try {
      return ws.exportPeaks({ channels: 1, maxLength: Math.max(1, Math.floor(width)), precision: 4 });
    } catch {
      return null;
    }
  }, []);

  return { wsRef, useNativeTransport, peaksApplied: stubApplied, destroyWave, exportMinimapPeaks };
}
