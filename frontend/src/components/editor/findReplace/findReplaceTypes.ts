// The find and replace panel's states.
import type { FindMatchListItem, ReplaceAllPreviewRow } from '../../../services/editor/segmentFindReplace';

export interface FindReplacePanelState {
  phase: 'panel';
  findText: string;
  /** The query the results belong to ('' before any search). */
  committedFindQuery: string;
  searchCommitted: boolean;
  /** The input differs from the committed query. */
  searchPending: boolean;
  replaceText: string;
  activeMatchIndex: number;
  matchCount: number;
  resultItems: FindMatchListItem[];
}

export interface FindReplacePreviewState {
  phase: 'replaceAllPreview';
  findText: string;
  replaceText: string;
  rows: ReplaceAllPreviewRow[];
  matchCount: number;
}

export type FindReplaceDialogState = { phase: 'closed' } | FindReplacePanelState | FindReplacePreviewState;
