// Editing the open file's segments: the structure operations, the save's
// options, and the notes and freezing of segments.
import type { StoreApi } from 'zustand/vanilla';
import type { SegmentDto } from '../ipc/types/project';
import type { ExplicitCorrectionPair, LearnBaselineText, ReplacedSavedSegments } from '../ipc/segmentApi';
import type { InlineCorrectionSpansForText, InlineCorrectionSuggestion } from '../services/editor/inlineCorrection';
import type { NeighbourPatch } from '../services/editor/segmentGapPolicy';
import type { FinalizeIntent, FirstProofIntent } from '../services/editor/segmentStagePersist';
import type { SegmentOverlapPolicy } from '../services/editor/segmentTimeRange';

export interface SegmentMutationApi {
  splitAtSelection(selectedIdx: number): boolean;
  splitAtPlayhead(timeSec?: number): boolean;
  mergeWithPrev(idx: number): boolean;
  mergeWithPrevAt(idx: number): boolean;
  mergeWithNext(idx: number): boolean;
  mergeWithNextAt(idx: number): boolean;
  mergeSegmentRange(lo: number, hi: number): boolean;
  deleteSegmentAt(idx: number): boolean;
  deleteSegmentRange(lo: number, hi: number): boolean;
  deleteSegmentIndices(indices: readonly number[]): boolean;
  insertSegmentAfter(idx: number, mediaDurationSec: number): boolean;
  insertSegmentFromTimeRange(start: number, end: number, mediaDurationSec: number, policy?: SegmentOverlapPolicy): number | null;
  updateSegmentBounds(idx: number, start: number, end: number, phase: 'commit', patches?: readonly NeighbourPatch[], deleteIndices?: readonly number[]): boolean;
  /** `ownStep`: one undo step of its own, never folded into the typing before it. */
  updateSegmentText(idx: number, text: string, opts?: { fromLlm?: boolean; ownStep?: boolean }): boolean;
  undo(): boolean;
  redo(): boolean;
  pushUndo(): void;
  resetMutationHistory(): void;
  flushTranscriptTextProjection(): number;
}

export interface SavePersistPipelineOptions {
  quiet?: boolean;
  countHits?: boolean;
  explicitPairs?: ExplicitCorrectionPair[];
  learnBaselineTexts?: LearnBaselineText[];
  finalizeIntent?: FinalizeIntent | null;
  firstProofIntent?: FirstProofIntent | null;
  aiRevisedUids?: ReadonlySet<string>;
  /** Other pages' saved segments this save keeps this page's version over (announced with it, one entry per save). */
  replacedSaves?: ReplacedSavedSegments[];
  /** The page is going away: the request is sent so that the browser completes it without the page. */
  keepalive?: boolean;
}

/**
 * Another page saved the open file while this page held changes of its own,
 * or this page's save was stored over it unaware. Autosave waits until the
 * user chooses; both versions are in the edit history.
 */
export interface SaveConflict {
  fileId: string;
  /** The history row that holds the other page's version (null when unknown). */
  theirsEditLogId: number | null;
  /** The page that saved it ('' when no page named itself). */
  theirsOrigin: string;
  /**
   * Every other save this notice covers, oldest first (saves that arrived
   * while it was up, several saves this page's write landed on).
   */
  theirsSaves: Array<{ origin: string; editLogId: number | null }>;
  /** Whose version the file holds now ("unknown": the announcement of this page's own save was lost). */
  onTop: 'theirs' | 'mine' | 'unknown';
  /**
   * The merge of the two versions, when this page knows both: the choice
   * then applies to the conflicting segments only, the rest stays merged.
   */
  merge: SaveConflictMerge | null;
  resolving: boolean;
  /** Why the last choice failed. */
  error: string;
}

export interface SaveConflictMerge {
  /** The version this page last loaded or saved. */
  base: SegmentDto[];
  /** The other page's saved version. */
  theirs: SegmentDto[];
  /** The segment numbers (1-based, as this page shows them) that both pages changed differently. */
  conflictNumbers: number[];
}

export type SegmentAnnotationDialogState = { kind: 'closed' } | { kind: 'edit'; segmentIdx: number; draft: string; hadAnnotation: boolean };

export interface SegmentMarksState {
  segmentAnnotationDialog: SegmentAnnotationDialogState;
  segmentAnnotationSaving: boolean;
  /** The dialog's error line. */
  annotationError: string;
  freezeSaving: boolean;
}

export interface SegmentMarks {
  store: StoreApi<SegmentMarksState>;
  openSegmentAnnotationDialog(idx: number): void;
  closeSegmentAnnotationDialog(): void;
  setSegmentAnnotationDraft(draft: string): void;
  /** Saves the draft (or the given one); a blank draft clears the note. */
  saveSegmentAnnotation(draft?: string): Promise<boolean>;
  clearSegmentAnnotation(): Promise<boolean>;
  /** Without an index: the multi-selection's indices, else the primary. */
  toggleSegmentFrozen(idx?: number): Promise<boolean>;
}

/** The inline correction popover: the occurrence it is about and where it is on screen. */
export interface EditorCorrectPopoverState {
  segmentIdx: number;
  charStart: number;
  charEnd: number;
  wrong: string;
  anchor: { left: number; top: number; bottom: number };
}

/** The editor's inline correction (its names on the workspace record). */
export interface InlineCorrectionController {
  /** Where the stable rules find wrong forms in a text; null while there are none. */
  readonly editorSpansForText: InlineCorrectionSpansForText | null;
  readonly editorCorrectPopover: EditorCorrectPopoverState | null;
  readonly editorCorrectPopoverSuggestions: readonly InlineCorrectionSuggestion[];
  /** False when it cannot open (busy, a frozen row, no right form known). */
  openEditorCorrectPopover(target: EditorCorrectPopoverState): boolean;
  /** The caret gets the focus back unless told otherwise. */
  closeEditorCorrectPopover(options?: { focusCaret?: boolean }): void;
  /** Replaces this occurrence (one undo step) and saves, the pair counted once. */
  applyEditorInlineCorrection(right: string): Promise<boolean>;
  /** Replaces every occurrence of the wrong form in the file, as one undo step, and saves. */
  replaceAllEditorCorrection(right: string): Promise<boolean>;
  /** No more underlines for this wrong form until another file is opened. */
  ignoreEditorCorrection(): void;
}
