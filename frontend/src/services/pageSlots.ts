// Where one part of the page lends another what only it has: a live view, a
// handler, a reader. Every slot is named and typed here, so the page's wiring
// reads in one place. A screen fills its slot while it is mounted and lets go
// with the release the fill returns (which empties the slot only if it still
// holds that screen's value). The contributions fixed at start-up are listed
// in App.tsx (installPageContributions).
import type { EditorView } from '@codemirror/view';
import type { SegmentDto } from '../ipc/types/project';
import type { SettingsProfileLocalAsr } from '../ipc/types/profile';
import type { AppWindowCloseGuardBridge } from './appWindowCloseGuard';
import type { FileViewStateCaptureValue } from './editor/fileViewStateBridge';
import type { SegmentStructurePlaybackBridge } from './playback/segmentPlaybackStructureRemap';
import type { SettingsProfileSectionAdapter } from './profile/settingsProfile';
import type { ActivityNavigation } from './ui/activityFeed';
import type { TierViewportMetrics } from './waveform/tierScrollFrameCoordinator';

export interface PageSlots {
  /** The one live transcript editor view. */
  transcriptEditorView: EditorView;
  /** The find panel's controller: puts its panel up / takes a new find text while open. */
  findReplaceOpener: (text: string) => void;
  findReplaceReseed: (text: string) => void;
  /** The library's cached file lists and the recent-files ledger, while the welcome view is mounted. */
  projectFilesCacheInvalidator: (projectIds: readonly string[]) => void;
  recentWorkspaceFilesRefresh: () => void;
  /** Opens delivery mode marking the checklist's export step. */
  deliveryModeTranscribeAction: () => void;
  /** The editor's view-state capture, and where the workspace stores view states. */
  fileViewStateCapture: () => FileViewStateCaptureValue | null;
  fileViewStateWriter: (fileId: string, state: FileViewStateCaptureValue) => void;
  /** The workspace's delivery-mode opener and navigation, for the activity feed's actions. */
  deliveryModeAction: () => void;
  activityNavigation: ActivityNavigation;
  /** The playback side of segment structure edits. */
  segmentStructurePlaybackBridge: SegmentStructurePlaybackBridge;
  /** The live segment list the developer probe reads. */
  segmentProbeSource: () => readonly SegmentDto[];
  /** The tier viewport's metrics, read once per frame. */
  tierScrollFrameMetricsSupplier: () => TierViewportMetrics | null;
  /** The list's reveal after a key burst ends. */
  listKeyboardKeyupRevealHandler: (idx: number) => void;
  /** The editor's visual clock. */
  displayPlayheadReader: () => number;
  /** The workspace's correction dialogs (manual pair, learn prompt). */
  correctionLearnHost: { open: (wrong: string) => void; check: (rightForms: readonly string[]) => Promise<void> };
  /** The close rules of the workspace installed now. */
  appWindowCloseGuardBridge: AppWindowCloseGuardBridge;
  /** The open workspace's local ASR selection, as its settings-profile section. */
  localAsrProfileSection: SettingsProfileSectionAdapter<SettingsProfileLocalAsr>;
}

export type PageSlotName = keyof PageSlots;

const filled: { [K in PageSlotName]?: PageSlots[K] } = {};

/** Puts a value in its slot (null empties it); the release empties it only while it still holds this value. */
export function fillPageSlot<K extends PageSlotName>(name: K, value: PageSlots[K] | null): () => void {
  if (value === null) delete filled[name];
  else filled[name] = value;
  return () => {
    if (value !== null && filled[name] === value) delete filled[name];
  };
}

/** What the slot holds now, or null. */
export function pageSlot<K extends PageSlotName>(name: K): PageSlots[K] | null {
  return filled[name] ?? null;
}
