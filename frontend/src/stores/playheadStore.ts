// The playhead as views read it: the label time (at most four updates a
// second while playing), the segment playback chrome, and the frame bus
// through which the painters follow every frame. Kept apart from the
// workspace store; nothing here rebuilds the controller record.
import { createStore } from 'zustand/vanilla';
import type { PlaybackSession } from '../services/playback/segmentPlaybackRules';
import type { WaveformPlayheadChromeMode } from '../services/playback/visualPlayheadClock';
import { subscribePlaybackFrame } from '../services/waveform/tierScrollFrameCoordinator';
import { fillPageSlot, pageSlot } from '../services/pageSlots';

export interface PlayheadState {
  /** The toolbar label's time. */
  labelTimeSec: number;
  isSelectedSegmentPlaying: boolean;
  segmentLoopPlayback: boolean;
  playbackChromeEpoch: number;
  session: PlaybackSession | null;
  blankGlobalSpaceArmed: boolean;
  chromeMode: WaveformPlayheadChromeMode;
}

export function initialPlayheadState(): PlayheadState {
  return {
    labelTimeSec: 0,
    isSelectedSegmentPlaying: false,
    segmentLoopPlayback: false,
    playbackChromeEpoch: 0,
    session: null,
    blankGlobalSpaceArmed: false,
    chromeMode: 'segment',
  };
}

export const playheadStore = createStore<PlayheadState>()(() => initialPlayheadState());

export function patchPlayhead(patch: Partial<PlayheadState>): void {
  const cur = playheadStore.getState();
  for (const k of Object.keys(patch) as Array<keyof PlayheadState>) {
    if (cur[k] !== patch[k]) {
      playheadStore.setState(patch);
      return;
    }
  }
}

export function resetPlayheadStore(): void {
  playheadStore.setState(initialPlayheadState(), true);
}

// ---- the display playhead reader and the frame bus ------------------------------------

/** The editor's visual clock registers its reader while mounted. */
export function registerDisplayPlayheadReader(read: () => number): () => void {
  return fillPageSlot('displayPlayheadReader', read);
}

export function getDisplayPlayheadTimeSec(): number {
  return pageSlot('displayPlayheadReader')?.() ?? 0;
}

/** Every playback frame with its time; priority 0 scroll follow, 1 playhead and bands, 2 transcript. */
export function subscribePlayheadFrame(cb: (timeSec: number) => void, priority = 1): () => void {
  return subscribePlaybackFrame(cb, priority);
}
