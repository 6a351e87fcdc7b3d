// The blocking overlay while the workspace is busy with something other than
// a transcription (which shows its own banners).
import { useEffect, useState } from 'react';
import type { BusyReason } from '../../services/closeGateDecision';
import { BlockingProgressCard } from '../ui/dialogPieces';
import { busyOverlayCopy } from '../projectStatusFeedbackCopy';
import { DialogOverlay } from '../ui/DialogOverlay';
import { DIALOG_LAYERS } from '../ui/panelGeometry';
import { useExportPolishProgress } from '../../hooks/useExportPolishProgress';

/** Whole seconds since the busy state began, updated every 500 ms; 0 when not busy. */
export function useBusyElapsedSec(busy: boolean, sinceMs: number | null): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!busy) return undefined;
    const id = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(id);
  }, [busy]);
  if (!busy || sinceMs === null) return 0;
  return Math.max(0, Math.floor((now - sinceMs) / 1000));
}

export function ProjectBusyOverlay({ reason, elapsedSec }: { reason: BusyReason | null; elapsedSec: number }) {
  const polish = useExportPolishProgress(reason === 'export_polish');
  const copy = busyOverlayCopy(reason, null, polish ? { exportPolishProgress: polish } : {});
  return (
    <DialogOverlay layer={DIALOG_LAYERS.overlay} className="busy-overlay">
      <BlockingProgressCard title={copy.title} lead={copy.lead} {...(copy.detail ? { detail: copy.detail } : {})} elapsedSec={elapsedSec} />
    </DialogOverlay>
  );
}
