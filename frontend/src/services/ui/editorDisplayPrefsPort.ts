// The editor's display preferences (waveform height, transcript font size,
// overview strip, follow modes, playback rate, advance looping) live in the
// waveform's preference store. The settings page and the settings profile
// reach them through this port, which that store's owner registers once at
// start-up; without a port the page leaves their section out. The port is
// held in a store, not in a slot of services/pageSlots, because the
// preferences page follows it (useStore) and renders again when it arrives;
// the slot registry tells no one of a fill.
import { createStore } from 'zustand/vanilla';

export type PlaybackScrollFollowMode = 'center' | 'edge';

export interface EditorDisplayPrefsState {
  waveformHeightPx: number;
  transcriptFontPx: number;
  minimapEnabled: boolean;
  playbackScrollFollowMode: PlaybackScrollFollowMode;
  globalPlaybackRate: number;
  tabAdvanceLoopsSegment: boolean;
  transcriptPlaybackFollow: boolean;
}

export interface EditorDisplayPrefsPort {
  read(): EditorDisplayPrefsState;
  /** Fires after any stored value changed (here, in the editor's tool bar, or by an import). */
  subscribe(listener: () => void): () => void;
  /** Each writer clamps or snaps its value as the store does, stores it and notifies. */
  setWaveformHeightPx(px: number): void;
  setTranscriptFontPx(px: number): void;
  setMinimapEnabled(on: boolean): void;
  setPlaybackScrollFollowMode(mode: PlaybackScrollFollowMode): void;
  setGlobalPlaybackRate(rate: number): void;
  setTabAdvanceLoopsSegment(on: boolean): void;
  setTranscriptPlaybackFollow(on: boolean): void;
  /** Font 13 px and waveform height 220 px; the switches stay. */
  resetLayoutDefaults(): void;
}

export const WAVEFORM_HEIGHT_RANGE = { min: 56, max: 280, fallback: 220 } as const;
export const TRANSCRIPT_FONT_PX_RANGE = { min: 11, max: 44, fallback: 13 } as const;

/** The rates as the drop-down lists them: slower ones descending from 1, then 1, then the faster ones. */
export const PLAYBACK_RATE_MENU_ORDER: readonly number[] = [0.75, 0.5, 0.25, 1, 1.25, 1.5, 2, 3];

export const editorDisplayPrefsPortStore = createStore<{ port: EditorDisplayPrefsPort | null }>()(() => ({ port: null }));

export function registerEditorDisplayPrefsPort(port: EditorDisplayPrefsPort | null): void {
  editorDisplayPrefsPortStore.setState({ port });
}

export function getEditorDisplayPrefsPort(): EditorDisplayPrefsPort | null {
  return editorDisplayPrefsPortStore.getState().port;
}

/** A typed height: blank or not a number is dropped (null); a number is rounded and clamped. */
export function parseWaveformHeightDraft(draft: string): number | null {
  const t = draft.trim();
  if (t === '') return null;
  const n = Number(t);
  if (!Number.isFinite(n)) return null;
  return Math.min(WAVEFORM_HEIGHT_RANGE.max, Math.max(WAVEFORM_HEIGHT_RANGE.min, Math.round(n)));
}

export function formatPlaybackRateLabel(rate: number): string {
  return `${rate}x`;
}
