// The media folder section's state: the current folder, a change waiting
// for confirmation, and the commit that may move the library's recordings.
import { useCallback, useEffect, useRef, useState } from 'react';
import { commandErrorMessage } from '../../ipc/commandError';
import { getMediaBaseDirInfo, getMediaBaseManagedSummary, pickMediaBaseDirPreview } from '../../ipc/mediaBaseApi';
import type { MediaBaseDirInfo, MediaBaseManagedSummary } from '../../ipc/types/media';
import { commitMediaBaseDirChange } from '../../ipc/waveformPeaksApi';

export interface PendingMediaBaseChange {
  /** The target folder, or null for the default. */
  path: string | null;
  summary: MediaBaseManagedSummary;
}

export interface LibraryLocationController {
  info: MediaBaseDirInfo | null;
  error: string;
  busy: boolean;
  pending: PendingMediaBaseChange | null;
  pick(): Promise<void>;
  restoreDefault(): Promise<void>;
  confirm(): Promise<void>;
  cancel(): void;
}

const nextFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 0);
  });

export function useLibraryLocationController(): LibraryLocationController {
  const [info, setInfo] = useState<MediaBaseDirInfo | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<PendingMediaBaseChange | null>(null);
  const busyRef = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    getMediaBaseDirInfo().then(
      (i) => alive.current && setInfo(i),
      (err: unknown) => alive.current && setError(commandErrorMessage(err)),
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const commit = useCallback(async (change: PendingMediaBaseChange, relocate: boolean) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError('');
    // The busy label is painted before the (possibly long) move starts.
    await nextFrame();
    try {
      const next = await commitMediaBaseDirChange((change.path ?? '').trim(), relocate);
      if (!alive.current) return;
      setInfo(next);
      setPending(null);
    } catch (err) {
      if (alive.current) setError(commandErrorMessage(err));
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(false);
    }
  }, []);

  const propose = useCallback(
    async (change: PendingMediaBaseChange) => {
      if (change.summary.needsRelocate) {
        setError('');
        setPending(change);
      } else await commit(change, false);
    },
    [commit],
  );

  const pick = useCallback(async () => {
    if (busyRef.current) return;
    setError('');
    try {
      const preview = await pickMediaBaseDirPreview();
      if (!preview || !alive.current) return;
      await propose({ path: preview.path, summary: preview.summary });
    } catch (err) {
      if (alive.current) setError(commandErrorMessage(err));
    }
  }, [propose]);

  const restoreDefault = useCallback(async () => {
    if (busyRef.current) return;
    setError('');
    try {
      const summary = await getMediaBaseManagedSummary();
      if (!alive.current) return;
      await propose({ path: null, summary });
    } catch (err) {
      if (alive.current) setError(commandErrorMessage(err));
    }
  }, [propose]);

  const confirm = useCallback(async () => {
    if (pending) await commit(pending, true);
  }, [pending, commit]);

  const cancel = useCallback(() => {
    if (busyRef.current) return;
    setPending(null);
    setError('');
  }, []);

  return { info, error, busy, pending, pick, restoreDefault, confirm, cancel };
}
