// The editor's commands, each once: its id, label, bindings (from the
// shortcut table), when it is enabled and what it runs. The shortcut
// dispatcher, the transcript's own keymap, the toolbars, the "编辑" menu and
// the segment context menu all run a command by its id through
// `runEditorCommand`; the shortcut list and the hints read this table.
// Pure: the editor screen hands in the context the commands act on.
import type { ConfirmAdvanceStep } from './confirmAdvanceTabQueue';
import {
  EDITOR_SHORTCUT_DEFINITIONS,
  type EditorShortcutDefinition,
  type EditorShortcutId,
  type ShortcutBinding,
  type ShortcutPlatform,
} from './editorShortcutDefinitions';
import { noteCommandRun } from '../ui/devCounters';

export const FRAME_STEP_SEC = 1 / 30;

/** Commands without a key of their own: toolbar buttons and menu entries. */
export type EditorActionCommandId =
  | 'segment.split'
  | 'segment.insert'
  | 'segment.markFirstProof'
  | 'segment.markFinalized'
  | 'tools.correctionRules'
  | 'tools.stageB';

export type EditorCommandId = EditorShortcutId | EditorActionCommandId;

export interface EditorCommandSelection {
  primary: number;
  count: number;
  lo: number;
  hi: number;
  contiguous: boolean;
  indices: readonly number[];
}

/**
 * What the commands act on: the workspace record, the transcription layer
 * and the editor's dialogs. Every read gives the newest value.
 */
export interface EditorCommandContext {
  busy(): boolean;
  hasMedia(): boolean;
  hasOpenFile(): boolean;
  segmentCount(): number;
  selection(): EditorCommandSelection;
  /** The find panel or the correction-rules panel is open: only find, settings and the inbox act. */
  editorPanelOpen(): boolean;
  waveformShell(): HTMLElement | null;
  tierScroll(): HTMLElement | null;
  togglePlay(): void;
  toggleSegmentLoop(): void;
  /** A ↑/↓ step outside the text: the list keyboard burst. */
  stepListKeyboard(delta: -1 | 1): boolean;
  finalizeListKeyboardBurst(): void;
  /** ←/→ (and ↑/↓) in the waveform: select with the waveform keyboard source. */
  selectWaveformNeighbour(delta: -1 | 1, extend: boolean): void;
  seekByDelta(deltaSec: number): void;
  zoomStep(direction: 'in' | 'out'): void;
  clearWaveformSelection(): void;
  openSettings(): void;
  toggleActivityInbox(): void;
  mergeRange(lo: number, hi: number): void;
  mergeNext(idx: number): void;
  mergePrev(idx: number): void;
  /** At the playhead, or at the given time. */
  splitAtPlayhead(timeSec?: number): void;
  /** At the midpoint of the selected segment. */
  splitAtSelection(): void;
  /** A new empty segment after the selected one, with the caret in it. */
  insertAfterSelection(): void;
  focusText(idx: number): void;
  requestDeleteRange(lo: number, hi: number): void;
  requestDeleteIndices(indices: readonly number[]): void;
  requestDeleteAt(idx: number): void;
  /** The given segment, or (without one) the multi-selection, else the selected segment. */
  toggleFreeze(idx?: number): void;
  markFirstProof(idx: number): void;
  markFinalized(idx: number): void;
  undo(): void;
  redo(): void;
  save(): void;
  queueAdvance(step: ConfirmAdvanceStep): void;
  /** With a search text: the panel opens with it; without: the editor's selection (searched in the open panel). */
  find(search?: string): void;
  closeFile(): void;
  openAnnotation(idx: number): void;
  /** The given text, or the text selected in the focused transcript. */
  addCorrectionMemory(text?: string): void;
  stepLowConfidence(direction: -1 | 1): void;
  copyText(): void;
  cutText(): void;
  pasteText(): void;
  openCorrectionRules(): void;
  /** The inline correction popover of the wrong form at the caret. */
  openInlineCorrection(): void;
  openStageB(): void;
}

/** What a caller adds: the row a menu was opened on, a pointer time, a text, the keys held. */
export interface EditorCommandArgs {
  at?: number;
  timeSec?: number;
  text?: string;
  shiftKey?: boolean;
  inWaveform?: boolean;
}

/** What decides whether a button or entry is enabled. */
export interface EditorCommandState {
  busy: boolean;
  segmentCount: number;
}

export interface EditorCommand {
  id: EditorCommandId;
  label: string;
  title?: string;
  /** The keys of its shortcut (none for a button-only command). */
  bindings: readonly ShortcutBinding[];
  /** Its row in the shortcut table, when it has keys. */
  shortcut: EditorShortcutDefinition | null;
  /** Also bound in the transcript's own keymap, so it acts in the text while the find panel holds the other shortcuts. */
  transcriptKeymap?: boolean;
  /** Runs while the workspace is busy (else a busy workspace swallows it). */
  whileBusy?: boolean;
  enabled(s: EditorCommandState): boolean;
  run(t: EditorCommandContext, a: EditorCommandArgs): void;
}

type CommandSpec = Omit<EditorCommand, 'id' | 'bindings' | 'shortcut' | 'label' | 'enabled'> & { label?: string; enabled?: (s: EditorCommandState) => boolean };

const notBusy = (s: EditorCommandState) => !s.busy;
const hasSegments = (s: EditorCommandState) => !s.busy && s.segmentCount > 0;
const multi = (sel: EditorCommandSelection) => sel.count > 1;
const primaryOr = (a: EditorCommandArgs, t: EditorCommandContext) => a.at ?? t.selection().primary;

const advance = (step: ConfirmAdvanceStep): CommandSpec => ({ run: (t) => t.queueAdvance(step) });
const listStep = (delta: -1 | 1): CommandSpec => ({
  run: (t, a) => {
    if (a.inWaveform) t.selectWaveformNeighbour(delta, a.shiftKey === true);
    else t.stepListKeyboard(delta);
  },
});
const waveformStep = (delta: -1 | 1): CommandSpec => ({ run: (t, a) => t.selectWaveformNeighbour(delta, a.shiftKey === true) });
const frameStep = (delta: -1 | 1): CommandSpec => ({
  run: (t) => {
    if (t.hasMedia()) t.seekByDelta(delta * FRAME_STEP_SEC);
  },
});

const SHORTCUT_COMMANDS: Record<EditorShortcutId, CommandSpec> = {
  'segment.mergeNext': {
    label: '合并',
    title: '与下一条合并；连续多选时合并选区',
    enabled: (s) => !s.busy && s.segmentCount >= 2,
    run: (t, a) => {
      const sel = t.selection();
      if (a.at !== undefined) t.mergeNext(a.at);
      else if (multi(sel) && sel.contiguous) t.mergeRange(sel.lo, sel.hi);
      else if (sel.primary < t.segmentCount() - 1) t.mergeNext(sel.primary);
    },
  },
  'segment.mergePrev': {
    run: (t, a) => {
      const sel = t.selection();
      if (a.at !== undefined) t.mergePrev(a.at);
      else if (multi(sel) && sel.contiguous) t.mergeRange(sel.lo, sel.hi);
      else if (sel.primary > 0) t.mergePrev(sel.primary);
    },
  },
  'segment.advancePrev': listStep(-1),
  'segment.advanceNext': listStep(1),
  'segment.splitPlayhead': {
    run: (t, a) => {
      if (a.timeSec !== undefined) {
        t.splitAtPlayhead(a.timeSec);
        return;
      }
      const p = t.selection().primary;
      if (p >= 0 && p < t.segmentCount()) t.splitAtPlayhead();
    },
  },
  'segment.focusText': { run: (t) => t.focusText(t.selection().primary) },
  'segment.delete': {
    label: '删除',
    title: '删除选中语段',
    enabled: hasSegments,
    run: (t, a) => {
      if (t.segmentCount() === 0) return;
      const sel = t.selection();
      if (multi(sel) && sel.contiguous) t.requestDeleteRange(sel.lo, sel.hi);
      else if (multi(sel)) t.requestDeleteIndices(sel.indices);
      else t.requestDeleteAt(primaryOr(a, t));
    },
  },
  'segment.freezeToggle': {
    run: (t, a) => {
      if (a.at !== undefined && !multi(t.selection())) t.toggleFreeze(a.at);
      else t.toggleFreeze();
    },
  },
  'playback.toggle': {
    run: (t) => {
      if (t.hasMedia()) t.togglePlay();
    },
  },
  'playback.toggleSegmentLoop': {
    run: (t) => {
      if (t.hasMedia()) t.toggleSegmentLoop();
    },
  },
  'edit.undo': { label: '撤销', title: '撤销', enabled: notBusy, transcriptKeymap: true, run: (t) => t.undo() },
  'edit.redo': { label: '重做', title: '重做', enabled: notBusy, transcriptKeymap: true, run: (t) => t.redo() },
  'edit.copy': { run: (t) => t.copyText() },
  'edit.cut': { run: (t) => t.cutText() },
  'edit.paste': { run: (t) => t.pasteText() },
  'workflow.save': { label: '保存', enabled: notBusy, run: (t) => t.save() },
  'workflow.advanceSegment': advance('advance'),
  'workflow.firstProofAdvance': advance('firstProof'),
  'workflow.confirmAdvance': advance('finalize'),
  'workflow.find': {
    label: '查找替换',
    enabled: notBusy,
    run: (t, a) => {
      if (a.text === undefined) t.find();
      else t.find(a.text);
    },
  },
  'workflow.closeFile': { label: '关闭文件', enabled: notBusy, run: (t) => t.closeFile() },
  'workflow.openSettings': { label: '设置', whileBusy: true, run: (t) => t.openSettings() },
  'workflow.openActivityInbox': { whileBusy: true, run: (t) => t.toggleActivityInbox() },
  'workflow.segmentAnnotation': { run: (t, a) => t.openAnnotation(primaryOr(a, t)) },
  'workflow.addCorrectionMemory': {
    run: (t, a) => {
      if (a.text === undefined) t.addCorrectionMemory();
      else t.addCorrectionMemory(a.text);
    },
  },
  'workflow.inlineCorrection': { run: (t) => t.openInlineCorrection() },
  'waveform.clearSelection': { run: (t) => t.clearWaveformSelection() },
  'waveform.selectSegmentPrev': waveformStep(-1),
  'waveform.selectSegmentNext': waveformStep(1),
  'waveform.seekFramePrev': frameStep(-1),
  'waveform.seekFrameNext': frameStep(1),
  'waveform.zoomIn': { run: (t) => t.zoomStep('in') },
  'waveform.zoomOut': { run: (t) => t.zoomStep('out') },
  'waveform.lowConfidencePrev': { run: (t) => t.stepLowConfidence(-1) },
  'waveform.lowConfidenceNext': { run: (t) => t.stepLowConfidence(1) },
};

const ACTION_COMMANDS: Record<EditorActionCommandId, CommandSpec & { label: string }> = {
  'segment.split': { label: '拆分', title: '在语段中点拆分', enabled: hasSegments, run: (t) => t.splitAtSelection() },
  'segment.insert': { label: '插入', title: '在当前语段后插入一条', enabled: hasSegments, run: (t) => t.insertAfterSelection() },
  'segment.markFirstProof': { label: '标记一校', run: (t, a) => t.markFirstProof(primaryOr(a, t)) },
  'segment.markFinalized': { label: '标记定稿', run: (t, a) => t.markFinalized(primaryOr(a, t)) },
  // Their features report whether they may run (busy included).
  'tools.correctionRules': { label: '规则纠错', whileBusy: true, run: (t) => t.openCorrectionRules() },
  'tools.stageB': { label: '智能改稿', whileBusy: true, run: (t) => t.openStageB() },
};

function command(id: EditorCommandId, spec: CommandSpec, shortcut: EditorShortcutDefinition | null): EditorCommand {
  return {
    ...spec,
    id,
    label: spec.label ?? shortcut?.footerAction ?? shortcut?.panelAction ?? id,
    enabled: spec.enabled ?? notBusy,
    bindings: shortcut?.bindings ?? [],
    shortcut,
  };
}

/** Every command: the shortcut table's, in its order, then the buttons' own. */
export const EDITOR_COMMANDS: readonly EditorCommand[] = [
  ...EDITOR_SHORTCUT_DEFINITIONS.map((d) => command(d.id, SHORTCUT_COMMANDS[d.id], d)),
  ...(Object.keys(ACTION_COMMANDS) as EditorActionCommandId[]).map((id) => command(id, ACTION_COMMANDS[id], null)),
];

const BY_ID = new Map(EDITOR_COMMANDS.map((c) => [c.id, c]));

export function getEditorCommand(id: EditorCommandId): EditorCommand {
  const c = BY_ID.get(id);
  if (!c) throw new Error(`unknown editor command ${String(id)}`);
  return c;
}

export function isEditorCommandEnabled(id: EditorCommandId, s: EditorCommandState): boolean {
  return getEditorCommand(id).enabled(s);
}

/**
 * Runs a command; `via` names the way in (shortcut, keymap, toolbar, menu,
 * contextMenu) for the developer counters. While the workspace is busy only
 * the commands that say so run; the others are swallowed. True when the
 * command was handled (a swallowed one counts).
 */
export function runEditorCommand(id: EditorCommandId, t: EditorCommandContext, a: EditorCommandArgs = {}, via = 'direct'): boolean {
  const c = BY_ID.get(id);
  if (!c) return false;
  if (t.busy() && !c.whileBusy) return true;
  noteCommandRun(id, via);
  c.run(t, a);
  return true;
}

/** A binding in CodeMirror's key notation ("Mod-Shift-z"). */
export function codeMirrorKeyOf(b: ShortcutBinding): string {
  const parts: string[] = [];
  if (b.mod) parts.push('Mod');
  if (b.alt) parts.push('Alt');
  if (b.shift) parts.push('Shift');
  parts.push(b.key === ' ' ? 'Space' : b.key);
  return parts.join('-');
}

/** The commands the transcript's keymap carries, with their keys for this platform. */
export function transcriptKeymapBindings(platform: ShortcutPlatform): { id: EditorCommandId; key: string }[] {
  return EDITOR_COMMANDS.filter((c) => c.transcriptKeymap).flatMap((c) =>
    c.bindings.filter((b) => !b.platform || b.platform === platform).map((b) => ({ id: c.id, key: codeMirrorKeyOf(b) })),
  );
}

/** The commands bound to one editor screen's context. */
export interface EditorCommands {
  context: EditorCommandContext;
  run(id: EditorCommandId, args?: EditorCommandArgs, via?: string): boolean;
}

export function bindEditorCommands(context: EditorCommandContext): EditorCommands {
  return { context, run: (id, args, via) => runEditorCommand(id, context, args, via) };
}
