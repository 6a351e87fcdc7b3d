// Where one part of the page lends another what only it has: a live view, a
// handler, a reader. Every slot is named and typed here, with the types of
// what it holds, so the page's wiring reads in one place and this module
// imports none of the modules that fill it. A screen fills its slot while it
// is mounted and lets go with the release the fill returns. A slot holds one
// value: a second fill while it is taken is a wiring fault, refused in
// development with a console error naming the slot; a release build lets the
// second value in once the first is released. The contributions fixed at
// start-up are listed in App.tsx (installPageContributions).
import type { EditorView } from '@codemirror/view';
import type { SegmentDto } from '../ipc/types/project';
import type { SettingsProfileLlm, SettingsProfileLocalAsr, SettingsProfileOnlineStt } from '../ipc/types/profile';
import { isReleaseBuild } from '../config/env';
import type { SegmentSpan } from './playback/transportTypes';

/** The close rules of the workspace installed now (appWindowCloseGuard). */
export interface AppWindowCloseGuardBridge {
  shouldBlockClose(): boolean;
  onBlocked(): void;
  isClosingAfterSave(): boolean;
  onAllowClose?(): void;
}

/** The open file's view state as the editor captures it (fileViewStateBridge). */
export interface FileViewStateCaptureValue {
  playheadSec: number;
  selectedSegmentUid: string | null;
  tierScrollLeftPx: number;
  layoutPxPerSec: number;
}

/** The playback side of segment structure edits (segmentPlaybackStructureRemap). */
export interface SegmentStructurePlaybackBridge {
  getPlayheadSec(): number;
  remapAfterStructureChange(playheadSec: number, segments?: readonly SegmentSpan[]): number;
  /** A delete moves only a sticky segment session. */
  remapAfterDelete?(playheadSec: number, segments?: readonly SegmentSpan[]): void;
}

/** The workspace's navigation for the activity feed's actions (activityFeed). */
export interface ActivityNavigation {
  currentProjectId?: string | null;
  openWorkspaceFile?: (projectId: string, fileId: string) => unknown;
  loadProject?: (projectId: string) => unknown;
  openFile?: (fileId: string) => unknown;
  openDeliveryMode?: () => void;
}

/** The tier viewport's scroll and width (tierScrollFrameCoordinator). */
export interface TierViewportMetrics {
  scrollLeftPx: number;
  viewportWidthPx: number;
}

/** How one section of the settings profile is read and stored (settingsProfile). */
export interface SettingsProfileSectionAdapter<S> {
  /** The section as stored now, or undefined to leave it out. */
  read(): S | undefined;
  /** Stores an imported section (already checked); a text returned is a note for the user on what was changed to fit. */
  apply(section: S): void | string | Promise<void | string>;
}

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
  /** The settings profile's sections: the language model's and online speech's (fixed at start-up), the open workspace's local ASR selection. */
  llmProfileSection: SettingsProfileSectionAdapter<SettingsProfileLlm>;
  onlineSttProfileSection: SettingsProfileSectionAdapter<SettingsProfileOnlineStt>;
  localAsrProfileSection: SettingsProfileSectionAdapter<SettingsProfileLocalAsr>;
}

export type PageSlotName = keyof PageSlots;

/** One fill; its identity, not its value's, is what a release lets go. */
interface Fill<K extends PageSlotName> {
  value: PageSlots[K];
}

type Slot<K extends PageSlotName> = { holder: Fill<K> | null; waiting: Fill<K>[] };

const slots: { [K in PageSlotName]?: Slot<K> } = {};

function slotOf<K extends PageSlotName>(name: K): Slot<K> {
  let slot = slots[name] as Slot<K> | undefined;
  if (!slot) {
    slot = { holder: null, waiting: [] };
    (slots as Record<K, Slot<K>>)[name] = slot;
  }
  return slot;
}

/** Puts a value in its empty slot; the release empties it (only of this fill, once). */
export function fillPageSlot<K extends PageSlotName>(name: K, value: PageSlots[K]): () => void {
  const slot = slotOf(name);
  const fill: Fill<K> = { value };
  if (slot.holder !== null) {
    if (!isReleaseBuild()) {
      console.error(`[pageSlots] the slot "${name}" is already filled: release it before filling it again`);
      return () => {};
    }
    slot.waiting.push(fill);
  } else {
    slot.holder = fill;
  }
  return () => {
    if (slot.holder === fill) slot.holder = slot.waiting.shift() ?? null;
    else slot.waiting = slot.waiting.filter((f) => f !== fill);
  };
}

/** What the slot holds now, or null. */
export function pageSlot<K extends PageSlotName>(name: K): PageSlots[K] | null {
  return (slots[name] as Slot<K> | undefined)?.holder?.value ?? null;
}

/** For tests: empties a slot whoever filled it. */
export function clearPageSlotForTests(name: PageSlotName): void {
  delete slots[name];
}
