// Where a segment selection came from: the source decides seeking,
// revealing and focus.

export type SegmentSelectSource =
  | 'list'
  | 'listAdvance'
  | 'listKeyboard'
  | 'waveform'
  | 'waveformKeyboard'
  | 'contextMenu'
  | 'multiSelect';

export interface SegmentSelectAtOptions {
  shiftKey?: boolean;
  toggle?: boolean;
  /** A waveform pointer-down session that already previewed seek and reveal. */
  previewSessionId?: string;
  /** Force seek and reveal on pointer-up. */
  forceSeek?: boolean;
  /** A list keyboard burst. */
  burst?: boolean;
  /** Do not focus the waveform shell. */
  preferSegmentTextFocus?: boolean;
}

export function isListKeyboardBurstStep(source: SegmentSelectSource, o: SegmentSelectAtOptions = {}): boolean {
  return source === 'listKeyboard' && !!o.burst && !o.shiftKey && !o.toggle;
}

export function isWaveformKeyboardBurstStep(source: SegmentSelectSource, o: SegmentSelectAtOptions = {}): boolean {
  return source === 'waveformKeyboard' && !o.shiftKey && !o.toggle;
}

export function shouldFocusWaveformShellForSelectSource(source: SegmentSelectSource): boolean {
  return source === 'waveform' || source === 'waveformKeyboard';
}

export function shouldSkipListScrollWhenInViewport(source: SegmentSelectSource): boolean {
  return source === 'waveform' || source === 'waveformKeyboard';
}

/** Every source draws its own selection chrome. */
export function shouldSkipImperativeSelectionChrome(_source: SegmentSelectSource): boolean {
  return true;
}
