// The open file's peaks: ensure, bootstrap, wait, and the one forced
// regeneration when the peaks are too short. Only the newest run may change
// state; a switched file never receives the old file's levels.
import { useCallback, useEffect, useRef, useState } from 'react';
import { clearWaveformPeaksForFile } from '../../ipc/waveformPeaksApi';
import type { WaveformPeaksStatus } from '../../ipc/types/media';
import { logDesktopUi } from '../../services/desktopUiLog';
import type { PeakCache } from '../../services/waveform/peakCache';
import { shouldForcePeaksRegenerate } from '../../services/waveform/peakMediaDuration';
import { ensurePeaksAlignedWithMedia, waitForPeaksWithPolling, type PeaksBackend } from '../../services/waveform/waveformPeaksLoadPipeline';
import { takeSettledWaveformPeaksPrefetch, takeWaveformPeaksPrefetch } from '../../services/waveform/waveformPeaksPrefetch';

export interface WaveformPeaksApi {
  status: WaveformPeaksStatus | null;
  peakCache: PeakCache | null;
  peakCacheGeneration: number;
  loading: boolean;
  error: string | null;
  peaksUnavailable: boolean;
  clearAndReloadPeaks(): Promise<void>;
}

function messageText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') return (err as { message: string }).message;
  return String(err);
}

export function useWaveformPeaks(
  projectId: string | null,
  fileId: string | null,
  mediaDurationSec = 0,
  backgroundGenerationEnabled = true,
  mediaUrl: string | null = null,
  backend?: PeaksBackend,
  /**
   * The level the view draws from now, or for the duration a status states
   * while it is not laid out yet (null when unknown): loaded with the bootstrap.
   */
  drawLevel?: (statusDurationSec: number | null) => number | null,
): WaveformPeaksApi {
  const [status, setStatus] = useState<WaveformPeaksStatus | null>(null);
  const [peakCache, setPeakCache] = useState<PeakCache | null>(null);
  const [generation, setGeneration] = useState(0);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const runRef = useRef(0);
  const cacheRef = useRef<PeakCache | null>(null);
  const identityRef = useRef<string | null>(null);

  // An opening whose peaks were fetched while its file loaded renders with
  // them from its first frame: taken while rendering the new file, kept by
  // the effects below instead of a run.
  const openingKey = !backend && backgroundGenerationEnabled && projectId && fileId ? `${projectId}|${fileId}|${mediaUrl ?? ''}` : null;
  const [seenOpening, setSeenOpening] = useState<string | null>(null);
  const seedRef = useRef<{ key: string; cache: PeakCache } | null>(null);
  const openingKeyRef = useRef(openingKey);
  openingKeyRef.current = openingKey;
  if (openingKey !== seenOpening) {
    setSeenOpening(openingKey);
    const seed = openingKey ? takeSettledWaveformPeaksPrefetch(projectId!, fileId!, mediaDurationSec > 0 ? mediaDurationSec : null) : null;
    if (seed && openingKey) {
      seedRef.current = { key: openingKey, cache: seed.cache };
      setStatus(seed.status);
      setPeakCache(seed.cache);
      setGeneration((g) => g + 1);
      setLoading(false);
      setError(null);
    }
  }
  /** Whether this opening has a seed; it becomes the hook's cache (the previous one disposed) and older runs stop. */
  const keepSeed = useCallback((): boolean => {
    const seed = seedRef.current;
    if (!seed || seed.key !== openingKeyRef.current) return false;
    runRef.current += 1;
    if (cacheRef.current && cacheRef.current !== seed.cache) cacheRef.current.dispose();
    cacheRef.current = seed.cache;
    return true;
  }, []);
  const mismatchKeyRef = useRef<string | null>(null);
  const durationRef = useRef(mediaDurationSec);
  durationRef.current = mediaDurationSec;
  const drawLevelRef = useRef(drawLevel);
  drawLevelRef.current = drawLevel;

  const replaceCache = useCallback((next: PeakCache | null) => {
    if (cacheRef.current && cacheRef.current !== next) cacheRef.current.dispose();
    cacheRef.current = next;
    setPeakCache(next);
  }, []);

  /** One run: alignment (unless the files were just cleared) and the wait. */
  const run = useCallback(
    async (pid: string, fid: string, opts: { clearFirst?: boolean } = {}) => {
      runRef.current += 1;
      const me = runRef.current;
      const current = () => runRef.current === me;
      setLoading(true);
      setError(null);
      try {
        if (opts.clearFirst) {
          replaceCache(null);
          setStatus(null);
          await clearWaveformPeaksForFile(pid, fid);
          if (!current()) return;
        }
        const media = durationRef.current > 0 ? durationRef.current : null;
        // The opening's own ensure, begun while the file loaded, when it asked the same.
        const early = backend || opts.clearFirst ? null : takeWaveformPeaksPrefetch(pid, fid, media);
        const initial = await (early ? early.status : ensurePeaksAlignedWithMedia(pid, fid, media, backend));
        if (!current()) {
          early?.bootstrap.then((c) => c?.dispose(), () => undefined);
          return;
        }
        const result = await waitForPeaksWithPolling({
          projectId: pid,
          fileId: fid,
          initial,
          mediaDurationSec: media,
          isCancelled: () => !current(),
          backend,
          drawLevel: (d) => drawLevelRef.current?.(d) ?? null,
          bootstrap: early?.bootstrap,
          onStatus: (s) => current() && setStatus(s),
          onBootstrap: (c) => {
            if (!current()) {
              c.dispose();
              return;
            }
            replaceCache(c);
            setGeneration((g) => g + 1);
            setLoading(false);
          },
        });
        if (!current()) return;
        setStatus(result.status);
        if (result.cache) replaceCache(result.cache);
        setGeneration((g) => g + 1);
        setError(null);
      } catch (err) {
        if (!current()) return;
        const text = messageText(err);
        logDesktopUi('ERROR', `waveform peaks: ${text}`);
        setError(text);
        replaceCache(null);
        if (opts.clearFirst) throw err;
      } finally {
        if (current()) setLoading(false);
      }
    },
    [backend, replaceCache],
  );

  // A new recording: everything starts afresh.
  useEffect(() => {
    if (keepSeed()) {
      mismatchKeyRef.current = null;
      return;
    }
    runRef.current += 1;
    identityRef.current = null;
    mismatchKeyRef.current = null;
    replaceCache(null);
    setStatus(null);
    setError(null);
    setLoading(false);
    setGeneration(0);
  }, [mediaUrl, replaceCache, keepSeed]);

  useEffect(() => {
    if (!projectId || !fileId || !backgroundGenerationEnabled) {
      runRef.current += 1;
      replaceCache(null);
      setStatus(null);
      setLoading(false);
      return;
    }
    const identity = `${projectId}|${fileId}`;
    if (keepSeed()) {
      seedRef.current = null;
      identityRef.current = identity;
      return;
    }
    if (identityRef.current !== identity) {
      replaceCache(null);
      setStatus(null);
      identityRef.current = identity;
    }
    void run(projectId, fileId);
  }, [projectId, fileId, backgroundGenerationEnabled, mediaUrl, run, replaceCache, keepSeed]);

  // Peaks shorter than the recording: one forced regeneration per file and duration.
  useEffect(() => {
    if (!backgroundGenerationEnabled || !projectId || !fileId || !(mediaDurationSec > 0) || !status) return;
    if (!status.levels.some((l) => l.exists)) return;
    if (!shouldForcePeaksRegenerate(status.durationSec ?? 0, mediaDurationSec)) return;
    const key = `${projectId}|${fileId}|${mediaDurationSec.toFixed(4)}`;
    if (mismatchKeyRef.current === key) return;
    mismatchKeyRef.current = key;
    void run(projectId, fileId);
  }, [backgroundGenerationEnabled, projectId, fileId, mediaDurationSec, status, run]);

  useEffect(() => () => cacheRef.current?.dispose(), []);

  const clearAndReloadPeaks = useCallback(async () => {
    if (!projectId || !fileId) throw new Error('未打开音频文件');
    await run(projectId, fileId, { clearFirst: true });
  }, [projectId, fileId, run]);

  const peaksUnavailable = !!fileId && !loading && !peakCache && !!error;
  return { status, peakCache, peakCacheGeneration: generation, loading, error, peaksUnavailable, clearAndReloadPeaks };
}
