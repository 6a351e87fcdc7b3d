// The one home of the editor's display preferences (waveform zoom, height,
// overview, follow mode, playback rate, transcript font). Every value is
// read with a default and clamp from local storage; every write except the
// zoom's notifies the subscribers, so the settings panel reaches an open
// editor at once.
import { createStore } from 'zustand/vanilla';
import type { EditorDisplayPrefsPort, PlaybackScrollFollowMode } from '../services/ui/editorDisplayPrefsPort';
import { snapWaveformPlaybackRate } from '../services/playback/waveformPlaybackRate';
import { readStoredString, removeStored, writeStoredString } from '../utils/safeStorage';
import { clamp } from '../utils/clamp';
import { clampPxPerSec } from '../services/waveform/pxPerSecClamp';
import { TIMELINE_PX_PER_SEC } from '../services/waveform/pxPerSecConstants';

export const WAVEFORM_PX_PER_SEC_KEY = 'velto.p1.waveformPxPerSec';
export const WAVEFORM_HEIGHT_KEY = 'velto.p1.waveformHeightPx';
export const TRANSCRIPT_FONT_KEY = 'velto.p1.transcriptFontPx';
export const GLOBAL_PLAYBACK_RATE_KEY = 'velto.p1.waveformGlobalPlaybackRate';
export const LEGACY_SEGMENT_PLAYBACK_RATE_KEY = 'velto.p1.segmentPlaybackRate';
export const TAB_ADVANCE_LOOPS_SEGMENT_KEY = 'velto.p1.tabAdvanceLoopsSegment';
export const WAVEFORM_MINIMAP_KEY = 'velto.p1.waveformMinimap';
export const PLAYBACK_SCROLL_FOLLOW_KEY = 'velto.p1.waveformPlaybackScrollFollow';
export const TRANSCRIPT_PLAYBACK_FOLLOW_KEY = 'velto.p1.transcriptPlaybackFollow';
export const NATIVE_AUDIO_PLAYBACK_KEY = 'velto.p1.nativeAudioPlayback';

export const WAVEFORM_HEIGHT_MIN = 56;
export const WAVEFORM_HEIGHT_MAX = 280;
export const WAVEFORM_HEIGHT_DEFAULT = 220;
export const WAVEFORM_HEIGHT_LEGACY_DEFAULT = 96;
export const TRANSCRIPT_FONT_MIN = 11;
export const TRANSCRIPT_FONT_MAX = 44;
export const TRANSCRIPT_FONT_DEFAULT = 13;

export const WAVEFORM_BACKGROUND_PEAKS_ENABLED = true;
export const WAVEFORM_HOT_SWITCH_WHILE_PLAYING = true;
export const WAVEFORM_PLAYBACK_FOLLOW_DEFER_LAYOUT_COMMIT = true;

export type { PlaybackScrollFollowMode } from '../services/ui/editorDisplayPrefsPort';


function readNumber(key: string): number | null {
  const raw = readStoredString(key);
  if (raw === null || raw.trim() === '') return null;
  const n = Number(raw);
  return Number.isFinite(n) ? n : null;
}

function readFlag(key: string, fallback: boolean): boolean {
  const raw = readStoredString(key);
  if (raw === '1') return true;
  if (raw === '0') return false;
  return fallback;
}

// ---- change notification -------------------------------------------------

const listeners = new Set<() => void>();

export function subscribeWaveformPrefs(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function notifyWaveformPrefsChanged(): void {
  waveformPrefsStore.setState(readAllWaveformPrefs());
  for (const l of [...listeners]) l();
}

// ---- zoom ----------------------------------------------------------------

export function readStoredWaveformPxPerSec(): number | null {
  const n = readNumber(WAVEFORM_PX_PER_SEC_KEY);
  return n === null ? null : clamp(n, 0.05, 480);
}

/** The zoom an editor opens at: the stored one, else the default. */
export function readOpeningWaveformPxPerSec(): number {
  return clampPxPerSec(readStoredWaveformPxPerSec() ?? TIMELINE_PX_PER_SEC);
}

/** Stored rounded to three decimals; no notification (zoom changes are frequent). */
export function writeStoredWaveformPxPerSec(px: number): void {
  if (!Number.isFinite(px)) return;
  writeStoredString(WAVEFORM_PX_PER_SEC_KEY, String(Math.round(px * 1000) / 1000));
}

export function writeStoredWaveformPxPerSecDefault(): void {
  writeStoredString(WAVEFORM_PX_PER_SEC_KEY, '56');
}

/** A file's default zoom, unrounded. */
export function writeStoredWaveformPxPerSecRaw(px: number): void {
  if (Number.isFinite(px)) writeStoredString(WAVEFORM_PX_PER_SEC_KEY, String(px));
}

// ---- height and font -----------------------------------------------------

export function clampWaveformHeight(px: number): number {
  return clamp(Math.round(px), WAVEFORM_HEIGHT_MIN, WAVEFORM_HEIGHT_MAX);
}

export function clampTranscriptFontPx(px: number): number {
  return clamp(Math.round(Number.isFinite(px) ? px : TRANSCRIPT_FONT_DEFAULT), TRANSCRIPT_FONT_MIN, TRANSCRIPT_FONT_MAX);
}

/** The stored height; the old default 96 counts as unset. */
export function readStoredWaveformHeightPx(): number | null {
  const n = readNumber(WAVEFORM_HEIGHT_KEY);
  if (n === null) return null;
  const c = clampWaveformHeight(n);
  return Math.round(n) === WAVEFORM_HEIGHT_LEGACY_DEFAULT ? null : c;
}

export function resolveStoredWaveformHeightPx(): number {
  return readStoredWaveformHeightPx() ?? WAVEFORM_HEIGHT_DEFAULT;
}

export function writeStoredWaveformHeightPx(px: number): void {
  writeStoredString(WAVEFORM_HEIGHT_KEY, String(clampWaveformHeight(px)));
  notifyWaveformPrefsChanged();
}

export function readStoredP1TranscriptFontPx(): number | null {
  const n = readNumber(TRANSCRIPT_FONT_KEY);
  return n === null ? null : clampTranscriptFontPx(n);
}

export function resolveStoredTranscriptFontPx(): number {
  return readStoredP1TranscriptFontPx() ?? TRANSCRIPT_FONT_DEFAULT;
}

export function writeStoredP1TranscriptFontPx(px: number): void {
  writeStoredString(TRANSCRIPT_FONT_KEY, String(clampTranscriptFontPx(px)));
  notifyWaveformPrefsChanged();
}

export function listTranscriptFontPxOptions(): number[] {
  const out: number[] = [];
  for (let px = TRANSCRIPT_FONT_MIN; px <= TRANSCRIPT_FONT_MAX; px += 1) out.push(px);
  return out;
}

/** Font 13 and height 220; the other switches stay. */
export function resetStoredEditorLayoutDefaults(): void {
  writeStoredString(TRANSCRIPT_FONT_KEY, String(TRANSCRIPT_FONT_DEFAULT));
  writeStoredString(WAVEFORM_HEIGHT_KEY, String(WAVEFORM_HEIGHT_DEFAULT));
  notifyWaveformPrefsChanged();
}

// ---- playback rate -------------------------------------------------------

export function readStoredWaveformGlobalPlaybackRate(): number {
  const n = readNumber(GLOBAL_PLAYBACK_RATE_KEY);
  return n === null ? 1 : snapWaveformPlaybackRate(n);
}

export function writeStoredWaveformGlobalPlaybackRate(rate: number): void {
  writeStoredString(GLOBAL_PLAYBACK_RATE_KEY, String(snapWaveformPlaybackRate(rate)));
  notifyWaveformPrefsChanged();
}

export function migrateLegacySegmentPlaybackRateToGlobal(): number | null {
  const raw = readStoredString(LEGACY_SEGMENT_PLAYBACK_RATE_KEY);
  if (raw === null || raw.trim() === '') return null;
  removeStored(LEGACY_SEGMENT_PLAYBACK_RATE_KEY);
  const n = Number(raw);
  if (!Number.isFinite(n)) return null;
  const snapped = snapWaveformPlaybackRate(n);
  const global = readStoredString(GLOBAL_PLAYBACK_RATE_KEY);
  const globalUnset = global === null || global.trim() === '' || Number(global) === 1;
  if (snapped === 1 || !globalUnset) return null;
  writeStoredWaveformGlobalPlaybackRate(snapped);
  return snapped;
}

// ---- switches ------------------------------------------------------------

export const readStoredTabAdvanceLoopsSegment = () => readFlag(TAB_ADVANCE_LOOPS_SEGMENT_KEY, false);
export function writeStoredTabAdvanceLoopsSegment(on: boolean): void {
  writeStoredString(TAB_ADVANCE_LOOPS_SEGMENT_KEY, on ? '1' : '0');
  notifyWaveformPrefsChanged();
}

export const readStoredWaveformMinimapEnabled = () => readFlag(WAVEFORM_MINIMAP_KEY, true);
export function writeStoredWaveformMinimapEnabled(on: boolean): void {
  writeStoredString(WAVEFORM_MINIMAP_KEY, on ? '1' : '0');
  notifyWaveformPrefsChanged();
}

export function readStoredWaveformPlaybackScrollFollowMode(): PlaybackScrollFollowMode {
  return readStoredString(PLAYBACK_SCROLL_FOLLOW_KEY) === 'edge' ? 'edge' : 'center';
}
export function writeStoredWaveformPlaybackScrollFollowMode(mode: PlaybackScrollFollowMode): void {
  writeStoredString(PLAYBACK_SCROLL_FOLLOW_KEY, mode);
  notifyWaveformPrefsChanged();
}

export const readStoredTranscriptPlaybackFollow = () => readFlag(TRANSCRIPT_PLAYBACK_FOLLOW_KEY, true);
export function writeStoredTranscriptPlaybackFollow(on: boolean): void {
  writeStoredString(TRANSCRIPT_PLAYBACK_FOLLOW_KEY, on ? '1' : '0');
  notifyWaveformPrefsChanged();
}

/** Native playback is always on in the desktop shell; the key is kept for compatibility. */
export const readStoredNativeAudioPlaybackEnabled = () => true;
export function writeStoredNativeAudioPlaybackEnabled(): void {
  writeStoredString(NATIVE_AUDIO_PLAYBACK_KEY, '1');
  notifyWaveformPrefsChanged();
}

// ---- the store views subscribe to ----------------------------------------

export interface WaveformPrefsState {
  waveformHeightPx: number;
  transcriptFontPx: number;
  minimapEnabled: boolean;
  playbackScrollFollowMode: PlaybackScrollFollowMode;
  globalPlaybackRate: number;
  tabAdvanceLoopsSegment: boolean;
  transcriptPlaybackFollow: boolean;
}

export function readAllWaveformPrefs(): WaveformPrefsState {
  return {
    waveformHeightPx: resolveStoredWaveformHeightPx(),
    transcriptFontPx: resolveStoredTranscriptFontPx(),
    minimapEnabled: readStoredWaveformMinimapEnabled(),
    playbackScrollFollowMode: readStoredWaveformPlaybackScrollFollowMode(),
    globalPlaybackRate: readStoredWaveformGlobalPlaybackRate(),
    tabAdvanceLoopsSegment: readStoredTabAdvanceLoopsSegment(),
    transcriptPlaybackFollow: readStoredTranscriptPlaybackFollow(),
  };
}

export const waveformPrefsStore = createStore<WaveformPrefsState>()(() => readAllWaveformPrefs());

/** The settings page and the settings profile reach these preferences through this port. */
export const waveformPrefsPort: EditorDisplayPrefsPort = {
  read: readAllWaveformPrefs,
  subscribe: subscribeWaveformPrefs,
  setWaveformHeightPx: writeStoredWaveformHeightPx,
  setTranscriptFontPx: writeStoredP1TranscriptFontPx,
  setMinimapEnabled: writeStoredWaveformMinimapEnabled,
  setPlaybackScrollFollowMode: writeStoredWaveformPlaybackScrollFollowMode,
  setGlobalPlaybackRate: writeStoredWaveformGlobalPlaybackRate,
  setTabAdvanceLoopsSegment: writeStoredTabAdvanceLoopsSegment,
  setTranscriptPlaybackFollow: writeStoredTranscriptPlaybackFollow,
  resetLayoutDefaults: resetStoredEditorLayoutDefaults,
};
