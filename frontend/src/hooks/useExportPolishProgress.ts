// The export polish's batch progress while the workspace is busy polishing.
import { useEffect, useState } from 'react';
import { listenExportPolishProgress, type ExportPolishProgress } from '../ipc/postprocessApi';

const validBatch = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n) && n >= 1;

export function useExportPolishProgress(active: boolean): ExportPolishProgress | null {
  const [progress, setProgress] = useState<ExportPolishProgress | null>(null);
  useEffect(() => {
    setProgress(null);
    if (!active) return undefined;
    return listenExportPolishProgress((p) => {
      if (validBatch(p?.batch) && validBatch(p?.total)) setProgress({ batch: p.batch, total: p.total });
    });
  }, [active]);
  return active ? progress : null;
}
