// The engine follows the native transport by itself: the screen around it no
// longer renders on every change of the playback store.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PlaybackTransport } from '../../services/playback/playbackTransport';
import { bumpWaveformTransportEpoch, initialWaveformPlaybackState, patchWaveformPlayback, waveformPlaybackStore } from '../../stores/waveformPlaybackStore';
import type { TierScrollApi } from './useTierScrollSync';
import { useWaveformPlaybackEngine } from './useWaveformPlaybackEngine';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function fakeTransport(): PlaybackTransport & { subscribe: ReturnType<typeof vi.fn> } {
  return {
    kind: 'native',
    disposed: false,
    load: async () => undefined,
    play: async () => undefined,
    pause: async () => undefined,
    seek: async () => undefined,
    setRate: async () => undefined,
    getCurrentTime: () => 0,
    getDisplayTime: () => 0,
    isPlaying: () => false,
    getDuration: () => 60,
    subscribe: vi.fn(() => () => undefined),
    dispose: async () => undefined,
  };
}

function Engine() {
  useWaveformPlaybackEngine({
    wsRef: { current: null },
    tierScrollRef: { current: null },
    scroll: { tierScrollLive: { scrollLeftRef: { current: 0 }, clientWidthRef: { current: 0 } } } as unknown as TierScrollApi,
    durationRef: { current: 60 },
    timelineWidthPx: 0,
    segments: [],
    getSelectedIdx: () => -1,
    followMode: 'center',
    followSuppressUntilRef: { current: 0 },
    hasMedia: true,
  });
  return null;
}

afterEach(() => waveformPlaybackStore.setState(initialWaveformPlaybackState(), true));

describe('playback engine and the native transport', () => {
  it('binds to each transport published with a new epoch, and lets the old one go', () => {
    patchWaveformPlayback({ useNativeTransport: true });
    const root = createRoot(document.createElement('div'));
    act(() => root.render(<Engine />));
    const first = fakeTransport();
    const unbindFirst = vi.fn();
    first.subscribe.mockReturnValue(unbindFirst);
    act(() => {
      patchWaveformPlayback({ transport: first });
      bumpWaveformTransportEpoch();
    });
    expect(first.subscribe).toHaveBeenCalledTimes(1);
    const second = fakeTransport();
    act(() => {
      patchWaveformPlayback({ transport: second });
      bumpWaveformTransportEpoch();
    });
    expect(unbindFirst).toHaveBeenCalledTimes(1);
    expect(second.subscribe).toHaveBeenCalledTimes(1);
    act(() => root.unmount());
  });
});
