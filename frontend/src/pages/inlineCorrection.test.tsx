// The inline correction through the workspace record: the stable rules read
// when a file opens, the popover's right forms, a choice as one undo step
// and one save that names the pair, 「全部替换」 and 「忽略」.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ProjectControllerApi } from '../contracts/projectController';
import type { SegmentDto } from '../ipc/types/project';
import { installFakeShell, settle, type FakeShell } from '../testing/fakeShell';
import { makeProjectDetail, makeSegment } from '../testing/rows';
import type { ProjectWorkspace } from './projectWorkspace';
import { useProjectController } from './useProjectController';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const detail = makeProjectDetail({ id: 'p1', name: 'p' });
const texts = ['大家在坐的各位', '在坐的朋友，在坐的嘉宾', '在坐', '没有错'];
let stored: SegmentDto[];
let shell: FakeShell;
let root: Root | null = null;
let c: ProjectControllerApi;
let w: ProjectWorkspace;

function Probe() {
  const r = useProjectController();
  c = r.controller;
  w = r.workspace;
  return null;
}

const target = (segmentIdx: number, charStart: number) => ({ segmentIdx, charStart, charEnd: charStart + 2, wrong: '在坐', anchor: { left: 10, top: 10, bottom: 30 } });
const liveTexts = () => c.segments.map((s) => s.text);
const saves = () => shell.calls.filter((x) => x.cmd === 'file_save_segments').map((x) => x.args);

beforeEach(async () => {
  stored = texts.map((text, i) => makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 2, text, frozen: i === 2 }));
  shell = installFakeShell({
    project_list: () => [],
    project_load: () => detail,
    list_files: () => [],
    load_file: () => ({ id: 'f1', project_id: 'p1', name: 'f', file_type: 'text', duration_sec: null, created_at_ms: 1, updated_at_ms: 1, segments: stored }),
    file_save_segments: (args) => {
      stored = args.segments as SegmentDto[];
      return null;
    },
    correction_stable_rules_list: () => [{ wrong: '在坐', right: '在座', hitCount: 3, acceptedAsRule: false }],
    correction_memory_list: () => [
      { wrong: '在坐', right: '在座', hitCount: 3, acceptedAsRule: false, updatedAtMs: 5, isStable: true },
      { wrong: '在坐', right: '再坐', hitCount: 1, acceptedAsRule: false, updatedAtMs: 9, isStable: false },
      { wrong: '他门', right: '他们', hitCount: 1, acceptedAsRule: false, updatedAtMs: 9, isStable: false },
    ],
  });
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<Probe />));
  await act(async () => {
    w.lifecycle.applyDetail(detail);
    await w.gate.openFile('f1');
    await settle();
  });
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  shell.uninstall();
});

describe('inline correction', () => {
  it('an opening reads the rules once, and a save that lands reads them again', async () => {
    const reads = () => shell.calls.filter((x) => x.cmd === 'correction_stable_rules_list').length;
    expect(reads()).toBe(1);
    act(() => c.updateSegmentText(3, '没有错。'));
    await act(async () => {
      await c.saveSegments();
      await settle();
    });
    expect(reads()).toBe(2);
  });

  it('finds the stable rules\' wrong forms once the file is open, and offers the rule first, then the memory\'s others', () => {
    expect(c.editorSpansForText?.('大家在坐的各位')).toEqual([{ from: 2, to: 4, wrong: '在坐', right: '在座' }]);
    expect(c.openEditorCorrectPopover(target(0, 2))).toBe(true);
    expect(c.editorCorrectPopoverSuggestions.map((s) => [s.right, s.hitCount, s.statusLabel])).toEqual([
      ['在座', 3, '已稳定'],
      ['再坐', 1, '学习中'],
    ]);
    // A frozen row offers nothing.
    c.closeEditorCorrectPopover();
    expect(c.openEditorCorrectPopover(target(2, 0))).toBe(false);
    expect(c.editorCorrectPopover).toBeNull();
  });

  it('a choice replaces this occurrence as one undo step of its own and saves once, naming the pair', async () => {
    // Typed a moment before: its own step, not folded into the choice.
    act(() => c.updateSegmentText(1, `${texts[1]}。`));
    c.openEditorCorrectPopover(target(1, 6));
    await act(async () => {
      expect(await c.applyEditorInlineCorrection('在座')).toBe(true);
    });
    expect(liveTexts()[1]).toBe('在坐的朋友，在座的嘉宾。');
    expect(c.editorCorrectPopover).toBeNull();
    expect(saves()).toHaveLength(1);
    expect(saves()[0]).toMatchObject({ countHits: true, explicitPairs: [{ beforeText: '在坐', afterText: '在座' }] });
    expect(stored[1]!.text).toBe('在坐的朋友，在座的嘉宾。');
    act(() => void c.undo());
    expect(liveTexts()[1]).toBe(`${texts[1]}。`);
  });

  it('finds the occurrence again when the text moved since the popover opened', async () => {
    c.openEditorCorrectPopover(target(0, 2));
    act(() => c.updateSegmentText(0, '各位大家在坐的各位'));
    await act(async () => void (await c.applyEditorInlineCorrection('在座')));
    expect(liveTexts()[0]).toBe('各位大家在座的各位');
  });

  it('「全部替换」 changes every occurrence outside frozen rows in one undo step and one save', async () => {
    c.openEditorCorrectPopover(target(0, 2));
    await act(async () => void (await c.replaceAllEditorCorrection('在座')));
    expect(liveTexts()).toEqual(['大家在座的各位', '在座的朋友，在座的嘉宾', '在坐', '没有错']);
    expect(saves()).toHaveLength(1);
    expect(saves()[0]).toMatchObject({ explicitPairs: [{ beforeText: '在坐', afterText: '在座' }] });
    act(() => void c.undo());
    expect(liveTexts()).toEqual(texts);
  });

  it('「忽略」 stops the underlines of that wrong form until another file opens', async () => {
    c.openEditorCorrectPopover(target(0, 2));
    act(() => c.ignoreEditorCorrection());
    expect(c.editorCorrectPopover).toBeNull();
    expect(c.editorSpansForText?.('大家在坐的各位') ?? []).toEqual([]);
    await act(async () => {
      await w.gate.openFile('f2');
      await settle();
    });
    expect(c.editorSpansForText?.('大家在坐的各位')).toHaveLength(1);
  });
});
