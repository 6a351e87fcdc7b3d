// What the browser benches share: the served application or a skip line,
// medians and millisecond texts, and a recording's peaks made before timing.
import { startServed } from './velto.mjs';

/** The served application; without served mode the bench prints why and ends. */
export async function servedOrSkip(bench, options) {
  const served = await startServed(options);
  if (served.skipped !== undefined) {
    console.log(`${bench}: skipped: ${served.skipped}`);
    process.exit(0);
  }
  return served;
}

/** The lower median. */
export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor((s.length - 1) / 2)];
}

export const ms = (v, digits = 1) => `${v.toFixed(digits)} ms`;

/** Asks for the file's peaks and waits (at most 2 minutes) until every level is on disk. */
export async function waitForPeaks(invoke, projectId, fileId) {
  let status = await invoke('ensure_waveform_peaks', { projectId, fileId, force: false, mediaDurationSec: null });
  for (let i = 0; i < 600 && !status.levels.every((l) => l.exists); i += 1) {
    await new Promise((r) => setTimeout(r, 200));
    status = await invoke('waveform_peaks_status', { projectId, fileId });
  }
  return status;
}
