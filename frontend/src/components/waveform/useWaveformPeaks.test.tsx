// The open file's peaks controller and an opening's prefetch: a settled
// prefetch is the first render's cache and nothing is asked again; the next
// file starts afresh and lets the seeded cache go.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WaveformPeaksStatus } from '../../ipc/types/media';
import { PeakCache } from '../../services/waveform/peakCache';
import type { PeaksLevel } from '../../services/waveform/peaksLevel';
import { prefetchWaveformPeaks, waitForSettlingWaveformPeaks } from '../../services/waveform/waveformPeaksPrefetch';
import { installFakeShell, settle, type FakeShell } from '../../testing/fakeShell';
import { useWaveformPeaks, type WaveformPeaksApi } from './useWaveformPeaks';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PPS = [2, 20, 200, 800];
const ready: WaveformPeaksStatus = {
  levels: PPS.map((pixelsPerSecond, level) => ({ level, pixelsPerSecond, path: `/p/f_L${level}.dat`, exists: true })),
  sampleRate: 16000,
  durationSec: 600,
  generating: false,
};
const generating: WaveformPeaksStatus = { ...ready, levels: ready.levels.map((l) => ({ ...l, exists: false })), generating: true };

const loader = async (path: string): Promise<PeaksLevel> => {
  const level = Number(/_L(\d)/.exec(path)![1]);
  return { data: null as never, sampleRate: 16000, scale: 16000 / PPS[level]!, length: 600 * PPS[level]!, channels: 1, durationSec: 600, pairs: new Int16Array(2) };
};

function Probe({ fileId, renders }: { fileId: string; renders: WaveformPeaksApi[] }) {
  renders.push(useWaveformPeaks('p', fileId, 600, true, `media-${fileId}`));
  return null;
}

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe('peaks of an opening fetched while its file loaded', () => {
  it('render from the first frame without asking again; the next file asks afresh and the seed is let go', async () => {
    shell = installFakeShell({ ensure_waveform_peaks: () => generating, waveform_peaks_status: () => generating });
    prefetchWaveformPeaks(
      { projectId: 'p', fileId: 'f', mediaDurationSec: 600, drawLevelFor: () => 2 },
      { ensure: async () => ready, status: async () => ready, loader },
    );
    await settle();
    await waitForSettlingWaveformPeaks('p', 'f', 60_000);
    const dispose = vi.spyOn(PeakCache.prototype, 'dispose');
    const renders: WaveformPeaksApi[] = [];
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(<Probe fileId="f" renders={renders} />));
    await act(settle);
    const seeded = renders.find((r) => r.peakCache)!.peakCache!;
    expect(seeded.isLoaded(2)).toBe(true);
    // No render showed the file without its peaks once it had them.
    expect(renders.slice(renders.indexOf(renders.find((r) => r.peakCache)!)).every((r) => r.peakCache === seeded && !r.loading)).toBe(true);
    expect(shell.calls.filter((c) => c.cmd === 'ensure_waveform_peaks')).toEqual([]);
    expect(dispose).not.toHaveBeenCalled();

    await act(async () => root.render(<Probe fileId="g" renders={renders} />));
    await act(settle);
    expect(shell.calls.filter((c) => c.cmd === 'ensure_waveform_peaks').map((c) => c.args.fileId)).toEqual(['g']);
    expect(dispose.mock.contexts).toContain(seeded);
    expect(renders.at(-1)!.peakCache).toBeNull();
    act(() => root.unmount());
    dispose.mockRestore();
  });
});
