// Time labels: the media time of toolbars and the waveform, and the
// transcript gutter's fixed-width start time.

const wholeSeconds = (sec: number) => (Number.isFinite(sec) && sec > 0 ? Math.floor(sec) : 0);

/** "m:ss" below one hour, "h:mm:ss" from one hour; seconds floored. */
export function formatMediaTime(sec: number): string {
  const total = wholeSeconds(sec);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = String(s).padStart(2, '0');
  if (h === 0) return `${m}:${ss}`;
  return `${h}:${String(m).padStart(2, '0')}:${ss}`;
}

/** "m:ss" with the minutes running on past an hour ("62:05"): short spans and the note dialog's bounds. */
export function formatMinutesClock(sec: number): string {
  const total = wholeSeconds(sec);
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

/** Whole seconds (floored) as HH:MM:SS. */
export function formatTranscriptTimestamp(sec: number): string {
  const total = wholeSeconds(sec);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${p(Math.floor(total / 3600))}:${p(Math.floor((total % 3600) / 60))}:${p(total % 60)}`;
}
