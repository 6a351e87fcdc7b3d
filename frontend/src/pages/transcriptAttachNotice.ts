// The notice of a transcript that replaced a recording's segments: nothing
// is replaced without saying where the old segments went.

/** The last component of a path, as the user named the file. */
export function sourceFileName(srcPath: string): string {
  return srcPath.split(/[\\/]/).filter((p) => p !== '').pop() ?? srcPath;
}

/** The warning text, or null when the recording had no segments. */
export function formatTranscriptReplacedNotice(transcriptFile: string, recording: string, replacedCount: number): string | null {
  if (!(replacedCount > 0)) return null;
  return `已用「${transcriptFile}」替换「${recording}」的 ${replacedCount} 条语段；可在「编辑历史」中恢复（「导入转录稿前的语段（${replacedCount}）」）。`;
}
