// A text-only file shows no waveform; when its project has a recording, the
// editor offers to open that one instead.
import type { FileSummary } from '../../ipc/types/project';

export function resolveLegacyWaveformFallbackFile(
  currentFileId: string | null,
  files: readonly FileSummary[],
  hasAudioSrc: boolean,
): FileSummary | null {
  if (hasAudioSrc || !currentFileId || files.length === 0) return null;
  const current = files.find((f) => f.id === currentFileId);
  if (!current || current.file_type !== 'text') return null;
  return files.find((f) => f.id !== currentFileId && (f.file_type === 'paired' || f.file_type === 'audio_only')) ?? null;
}
