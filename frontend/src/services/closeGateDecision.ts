// The close gate's decisions, as pure functions of the workspace's state.
export type BusyReason =
  | 'load'
  | 'import'
  | 'transcribe'
  | 'save'
  | 'delete'
  | 'export'
  | 'export_docx'
  | 'export_polish'
  | 'stage_b'
  | 'batch_transcribe';

export function isTranscribeBusy(busy: boolean, reason: BusyReason | null): boolean {
  return busy && (reason === 'transcribe' || reason === 'batch_transcribe');
}

export type NavigateGuardDecision = 'transcribe-block' | 'unsaved-block' | 'proceed';

export function decideNavigateGuard(transcribeBusy: boolean, hasUnsaved: boolean): NavigateGuardDecision {
  if (transcribeBusy) return 'transcribe-block';
  if (hasUnsaved) return 'unsaved-block';
  return 'proceed';
}

export function shouldBlockAppClose(transcribeBusy: boolean, hasUnsaved: boolean): boolean {
  return transcribeBusy || hasUnsaved;
}

export type OpenFileDecision = 'open-guarded' | 'noop-same-file-dirty' | 'open-direct';

export function decideOpenFile(currentFileId: string | null, targetFileId: string, hasUnsaved: boolean): OpenFileDecision {
  if (currentFileId !== null && currentFileId !== targetFileId) return 'open-guarded';
  if (currentFileId === targetFileId && hasUnsaved) return 'noop-same-file-dirty';
  return 'open-direct';
}

export type LoadProjectDecision = 'load-guarded' | 'load-same-project-refresh' | 'load-direct';

export function decideLoadProject(
  currentProjectId: string | null,
  targetProjectId: string,
  hasUnsaved: boolean,
  currentFileId: string | null,
): LoadProjectDecision {
  if (currentProjectId !== null && currentProjectId !== targetProjectId) return 'load-guarded';
  if (currentProjectId === targetProjectId && hasUnsaved && currentFileId !== null) return 'load-same-project-refresh';
  return 'load-direct';
}
