// The editor's delivery tools and the content bundles as their dialogs read
// them: each controller's store of dialog state and its actions.
import type { StoreApi } from 'zustand/vanilla';
import type { ExchangeBundleImportPreview } from '../ipc/types/project';
import type { BundleConflictDraft, BundleConflictDrafts } from '../services/export/contentBundleImport';
import type { DeliveryDocxExportRequest } from '../services/export/exportDeliveryPlan';
import type { CorrectionHint, LexiconHealthReport, SegmentCorrectionChange, StableRuleConflict } from '../services/postprocess/correctionRules';

export interface DeliveryTools {
  exports: ExportController;
  rules: CorrectionRulesController;
  stageB: StageBController;
}

export interface ExportController {
  exportTxt(): Promise<void>;
  exportSrt(): Promise<void>;
  exportDeliveryDocx(request: Omit<DeliveryDocxExportRequest, 'polishResult'>): Promise<void>;
}

export type CorrectionRulesTrigger = 'manual' | 'postTranscribe';

export type CorrectionRulesDialogState =
  | { phase: 'closed' }
  | { phase: 'loading'; trigger: CorrectionRulesTrigger }
  | {
      phase: 'preview';
      trigger: CorrectionRulesTrigger;
      changes: SegmentCorrectionChange[];
      ruleCount: number;
      hygieneTouchedCount: number;
      lexiconHealth: LexiconHealthReport;
      selectedSegmentIdxs: number[];
      readOnlyTranscribeHints: CorrectionHint[];
      readOnlyLearningHints: CorrectionHint[];
      stableConflicts: StableRuleConflict[];
      focusedSegmentIdx: number | null;
    }
  | {
      phase: 'empty';
      trigger: CorrectionRulesTrigger;
      readOnlyTranscribeHints: CorrectionHint[];
      readOnlyLearningHints: CorrectionHint[];
      lexiconHealth: LexiconHealthReport;
    };

export interface CorrectionRulesController {
  store: StoreApi<{ dialog: CorrectionRulesDialogState }>;
  open(trigger: CorrectionRulesTrigger): Promise<void>;
  toggle(idx: number): void;
  focus(idx: number): void;
  confirm(): boolean;
  cancel(): void;
}

export interface StageBSegmentChange {
  segmentIdx: number;
  segmentNumber: number;
  timeLabel: string;
  uid: string;
  beforeText: string;
  afterText: string;
  beforeHighlights: Array<{ startG: number; endG: number }>;
  afterHighlights: Array<{ startG: number; endG: number }>;
  punctuateTouched: boolean;
  typoTouched: boolean;
  evidenceSummary: string | null;
}

export type StageBDialogState =
  | { phase: 'closed' }
  | { phase: 'consent'; segmentCount: number; pendingStageAHint: string | null; localLoopback: boolean }
  | { phase: 'loading'; done: number; total: number; providerLabel: string; pendingStageAHint: string | null }
  | {
      phase: 'preview';
      changes: StageBSegmentChange[];
      selectedSegmentIdxs: number[];
      focusedSegmentIdx: number | null;
      provider: string;
      droppedUngroundedOps: number;
      dropDetail: string | null;
      stepError: string | null;
      pendingStageAHint: string | null;
      packTruncationHint: string | null;
    }
  | { phase: 'empty'; stepError: string | null; pendingStageAHint: string | null; packTruncationHint: string | null };

export interface StageBController {
  store: StoreApi<{ dialog: StageBDialogState }>;
  /** `blockReason`: why stage B cannot run now (the host reads the LLM status), or null. */
  offer(blockReason: string | null): Promise<void>;
  confirmConsent(): Promise<void>;
  toggle(idx: number): void;
  focus(idx: number): void;
  confirm(): boolean;
  cancel(): void;
}

export type ExportBundleScope = 'project' | 'library';

export interface ContentBundleState {
  exportBundleScopeOpen: boolean;
  exportBundleScope: ExportBundleScope;
  bundleImportConflictPending: ExchangeBundleImportPreview | null;
  bundleImportConflictDrafts: BundleConflictDrafts;
}

export interface ContentBundles {
  store: StoreApi<ContentBundleState>;
  canExportCurrentProjectBundle(): boolean;
  /** Opens the scope dialog: the open project when a file is open, else the library. */
  exportProjectBundle(): void;
  setExportBundleScope(scope: ExportBundleScope): void;
  closeExportBundleScope(): void;
  confirmExportBundleScope(): Promise<void>;
  importProjectBundle(): Promise<void>;
  setBundleImportConflictDraft(id: string, draft: BundleConflictDraft): void;
  applyAllBundleImportOverwrite(): void;
  applyAllBundleImportRename(): void;
  cancelBundleImportConflict(): void;
  confirmBundleImportConflict(): Promise<void>;
  /** Marks the onboarding export step; set by the checklist when it mounts. */
  setOnExported(fn: (() => void) | null): void;
}
