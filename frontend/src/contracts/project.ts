// The records of project and file operations the workspace's dialogs name:
// what is being opened, deleted, moved or copied, and the create and import
// choices.

export type CloseGateIntent = 'app-quit' | 'navigate';

export interface WorkspaceTarget {
  projectId: string;
  fileId: string;
}

export interface PendingProjectDelete {
  projectId: string;
  projectName: string;
}

export interface PendingFileDelete {
  fileId: string;
  fileName: string;
  sourceProjectId: string;
}

export interface PendingFilePlacement {
  fileId: string;
  fileName: string;
  sourceProjectId: string;
  destProjectId: string;
  destProjectName: string;
}

export type CreateProjectSource = 'empty' | 'audio' | 'text';

export type CreateProjectOutcome = 'created' | 'cancelled' | 'failed';

export interface FileMoveRequest {
  fileId: string;
  sourceProjectId: string;
  destProjectId: string;
}

export type ImportKind = 'audio' | 'text';

export interface ImportCounts {
  imported: number;
  skipped: number;
}
