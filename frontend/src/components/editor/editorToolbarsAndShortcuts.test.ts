// The shortcut executor over a recording fake context, and the workbench's
// tool buttons and compact threshold.
import { describe, expect, it } from 'vitest';
import type { EditorShortcutId } from '../../services/shortcuts/editorShortcutDefinitions';
import type { EditorCommandContext, EditorCommandSelection } from '../../services/shortcuts/editorCommands';
import { runEditorCommand, type EditorCommandArgs, type EditorCommandId } from '../../services/shortcuts/editorCommands';
import { executeEditorShortcut } from './useEditorShortcutDispatcher';
import { buildWorkbenchToolActions } from './EditorWorkbenchToolbar';
import { isWorkbenchCompactWidth } from './useWorkbenchToolbarCompact';
import { deleteSegmentDialogTexts } from './DeleteSegmentConfirmDialog';
import { resolveEditorPreviewPanelBounds } from '../../services/delivery/editorPreviewPanelLayout';

function fakeContext(sel: Partial<EditorCommandSelection>, over: { busy?: boolean; count?: number } = {}) {
  const calls: string[] = [];
  const rec =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push(args.length ? `${name}(${args.map((a) => JSON.stringify(a)).join(',')})` : name);
    };
  const ctx = new Proxy({} as EditorCommandContext, {
    get(_t, prop: string) {
      if (prop === 'busy') return () => over.busy ?? false;
      if (prop === 'hasMedia' || prop === 'hasOpenFile') return () => true;
      if (prop === 'segmentCount') return () => over.count ?? 5;
      if (prop === 'selection') return () => ({ primary: 2, count: 1, lo: 2, hi: 2, contiguous: true, indices: [2], ...sel });
      return rec(prop);
    },
  });
  return { ctx, calls };
}

const multi = { count: 3, lo: 1, hi: 3, contiguous: true, indices: [1, 2, 3] };
const scattered = { count: 2, lo: 0, hi: 3, contiguous: false, indices: [0, 3] };

describe('shortcut execution', () => {
  it.each([
    ['segment.mergeNext', {}, {}, ['mergeNext(2)']],
    ['segment.mergeNext', multi, {}, ['mergeRange(1,3)']],
    ['segment.mergeNext', { primary: 4 }, {}, []],
    ['segment.mergePrev', { primary: 0 }, {}, []],
    ['segment.mergePrev', multi, {}, ['mergeRange(1,3)']],
    ['segment.delete', {}, {}, ['requestDeleteAt(2)']],
    ['segment.delete', multi, {}, ['requestDeleteRange(1,3)']],
    ['segment.delete', scattered, {}, ['requestDeleteIndices([0,3])']],
    ['segment.delete', {}, { count: 0 }, []],
    ['workflow.firstProofAdvance', {}, {}, ['queueAdvance("firstProof")']],
    ['workflow.confirmAdvance', {}, {}, ['queueAdvance("finalize")']],
    ['workflow.advanceSegment', {}, {}, ['queueAdvance("advance")']],
    ['segment.freezeToggle', multi, {}, ['toggleFreeze']],
    ['workflow.segmentAnnotation', {}, {}, ['openAnnotation(2)']],
    ['playback.toggle', {}, {}, ['togglePlay']],
    ['edit.undo', {}, {}, ['undo']],
    ['edit.undo', {}, { busy: true }, []],
    ['workflow.openSettings', {}, { busy: true }, ['openSettings']],
    ['workflow.openActivityInbox', {}, { busy: true }, ['toggleActivityInbox']],
  ] as const)('%s with %j %j', (id, sel, over, expected) => {
    const { ctx, calls } = fakeContext(sel, over);
    expect(executeEditorShortcut(id as EditorShortcutId, ctx, { shiftKey: false, inWaveform: false })).toBe(true);
    expect(calls).toEqual(expected);
  });
});

describe('commands from buttons and menus', () => {
  // The menus pass the row they were opened on, a pointer time or a text; the toolbar's buttons nothing.
  it.each([
    ['segment.delete', { at: 4 }, {}, ['requestDeleteAt(4)']],
    ['segment.delete', { at: 4 }, multi, ['requestDeleteRange(1,3)']],
    ['segment.mergeNext', { at: 3 }, {}, ['mergeNext(3)']],
    ['segment.mergePrev', { at: 3 }, {}, ['mergePrev(3)']],
    ['segment.splitPlayhead', { timeSec: 2.5 }, {}, ['splitAtPlayhead(2.5)']],
    ['segment.freezeToggle', { at: 1 }, {}, ['toggleFreeze(1)']],
    ['segment.freezeToggle', { at: 1 }, multi, ['toggleFreeze']],
    ['segment.markFinalized', { at: 1 }, {}, ['markFinalized(1)']],
    ['workflow.segmentAnnotation', { at: 0 }, {}, ['openAnnotation(0)']],
    ['workflow.find', { text: '老街' }, {}, ['find("老街")']],
    ['workflow.find', {}, {}, ['find']],
    ['workflow.addCorrectionMemory', { text: '城市' }, {}, ['addCorrectionMemory("城市")']],
    ['segment.split', {}, {}, ['splitAtSelection']],
    ['segment.insert', {}, {}, ['insertAfterSelection']],
    ['edit.paste', {}, {}, ['pasteText']],
  ] as const)('%s with %j and selection %j', (id, args, sel, expected) => {
    const { ctx, calls } = fakeContext(sel);
    expect(runEditorCommand(id as EditorCommandId, ctx, args as EditorCommandArgs)).toBe(true);
    expect(calls).toEqual(expected);
  });

  it('swallows everything but settings, inbox and the two tool dialogs while busy', () => {
    const { ctx, calls } = fakeContext({}, { busy: true });
    for (const id of ['segment.split', 'edit.redo', 'workflow.save', 'tools.correctionRules', 'tools.stageB'] as const) runEditorCommand(id, ctx);
    expect(calls).toEqual(['openCorrectionRules', 'openStageB']);
  });
});

describe('workbench tools', () => {
  const find = { capture: () => undefined, run: () => undefined };
  const base = { busy: false, open: null, rules: undefined, stageB: undefined, findHint: 'Ctrl+F' } as const;

  it('keeps a feature that reports nothing disabled with its fallback reason', () => {
    const [rules, stageB, findReplace] = buildWorkbenchToolActions(base, find);
    expect([rules!.disabled, rules!.title]).toEqual([true, '规则纠错不可用']);
    expect([stageB!.disabled, stageB!.title]).toEqual([true, '智能改稿不可用']);
    expect([findReplace!.disabled, findReplace!.title]).toEqual([false, '查找替换（Ctrl+F）']);
  });

  it('follows what the features report: running, offered, open dialog, busy', () => {
    const on = { enabled: true, running: false, offered: true, reason: null };
    const [rules, stageB, findReplace] = buildWorkbenchToolActions(
      { ...base, open: 'findReplace', rules: { ...on, running: true }, stageB: { ...on, offered: false } },
      find,
    );
    expect([rules!.label, rules!.disabled]).toEqual(['处理中...', true]);
    expect([stageB!.disabled, stageB!.dimmed]).toEqual([false, true]);
    expect(findReplace!.engaged).toBe(true);
    const busy = buildWorkbenchToolActions({ ...base, busy: true, stageB: on }, find);
    expect(busy.map((a) => a.title)).toEqual(['处理中', '处理中', '处理中']);
    expect(busy[1]!.disabled).toBe(true);
  });

  it.each([
    [1000, true],
    [1023, true],
    [1024, false],
    [1400, false],
    [0, false],
  ])('a %d px track is compact: %s', (w, compact) => {
    expect(isWorkbenchCompactWidth(w)).toBe(compact);
  });
});

describe('delete confirmation', () => {
  it('names the undo key from the shortcut table', () => {
    expect(deleteSegmentDialogTexts(2).body).toBe('将删除选中的 2 条语段及其正文，此操作可撤销（Ctrl+Z）。');
    expect(deleteSegmentDialogTexts(1)).toEqual({ title: '删除语段', body: '该语段已有正文，确定删除？' });
  });
});

describe('preview panel bounds', () => {
  it.each([
    [1440, 900, { maxWidth: 860, maxHeight: 840, minWidth: 480, defaultWidth: 600, fallbackHeight: 420 }],
    [800, 500, { maxWidth: 768, maxHeight: 468, minWidth: 480, defaultWidth: 600, fallbackHeight: 420 }],
    [400, 300, { maxWidth: 480, maxHeight: 360, minWidth: 480, defaultWidth: 480, fallbackHeight: 360 }],
  ])('a %d×%d viewport', (w, h, expected) => {
    expect(resolveEditorPreviewPanelBounds(w, h)).toEqual({ margin: 16, ...expected });
  });
});
