// Notes and freezing against a fake shell: one save each, a blank note
// clears, a selection freezes together, and a failed save puts back only
// what it changed.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SegmentDto } from '../ipc/types/project';
import { resetToastsForTests } from '../services/ui/toast';
import type { FakeShell } from '../testing/fakeShell';
import { makeFileDetail, makeProjectDetail, makeSegment } from '../testing/rows';
import { publishSelection } from '../stores/selectionStore';
import type { ProjectWorkspace } from './projectWorkspace';
import { ANNOTATION_SAVE_FAILED_TEXT, FREEZE_SAVE_FAILED_TEXT } from './segmentMarks';
import { mountFakeWorkspace } from '../testing/fakeWorkspace';

const seg = (i: number, over: Partial<SegmentDto> = {}): SegmentDto =>
  makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 2, text: `句${i}`, ...over });

const detail = makeProjectDetail({ id: 'p1', name: 'p' });

let shell: FakeShell;
let w: ProjectWorkspace;
let unmount: () => void;
let stored: SegmentDto[];
let failSave = false;

async function open(segments: SegmentDto[]) {
  stored = segments;
  ({ shell, w, unmount } = mountFakeWorkspace({
    project_load: () => detail,
    load_file: () => makeFileDetail({ id: 'f1', name: 'f', file_type: 'text', segments: stored }),
    file_save_segments: (a) => {
      if (failSave) throw new Error('disk full');
      stored = (a.segments as SegmentDto[]).map((s) => ({ ...s }));
      return null;
    },
  }));
  w.lifecycle.applyDetail(detail);
  await w.gate.openFile('f1');
}

const saves = () => shell.calls.filter((c) => c.cmd === 'file_save_segments').map((c) => c.args as { segments: SegmentDto[]; countHits: boolean });
const live = () => w.ctx.get().segments;

beforeEach(() => {
  resetToastsForTests();
  failSave = false;
});
afterEach(() => {
  unmount?.();
  shell?.uninstall();
});

describe('segment notes', () => {
  it.each([
    ['a note is stored trimmed', null, '  核对人名 ', '核对人名'],
    ['a note of spaces clears the note', '旧备注', '    ', null],
  ] as const)('%s', async (_what, before, draft, after) => {
    await open([seg(0), seg(1, { annotation: before })]);
    w.marks.openSegmentAnnotationDialog(1);
    w.marks.setSegmentAnnotationDraft(draft);
    expect(await w.marks.saveSegmentAnnotation()).toBe(true);
    expect(w.marks.store.getState().segmentAnnotationDialog.kind).toBe('closed');
    expect(live()[1]!.annotation ?? null).toBe(after);
    expect(saves()).toHaveLength(1);
    expect(saves()[0]!.countHits).toBe(false);
    expect(stored[1]!.annotation ?? null).toBe(after);
    // One undo step brings the old note back.
    w.editing.mutations.undo();
    expect(live()[1]!.annotation ?? null).toBe(before);
  });

  it('closes without saving when nothing changed, and puts the old note back when the save fails', async () => {
    await open([seg(0, { annotation: '甲' }), seg(1)]);
    w.marks.openSegmentAnnotationDialog(0);
    expect(w.marks.store.getState().segmentAnnotationDialog).toMatchObject({ draft: '甲', hadAnnotation: true });
    w.marks.setSegmentAnnotationDraft(' 甲 ');
    await w.marks.saveSegmentAnnotation();
    expect(saves()).toHaveLength(0);

    failSave = true;
    w.marks.openSegmentAnnotationDialog(0);
    expect(await w.marks.saveSegmentAnnotation('乙')).toBe(false);
    expect(live()[0]!.annotation).toBe('甲');
    expect(w.ctx.get().error).toBe(ANNOTATION_SAVE_FAILED_TEXT);
  });
});

describe('freezing', () => {
  it('freezes a selection with one unfrozen row whole, and unfreezes it whole on the second press', async () => {
    await open([seg(0), seg(1, { frozen: true }), seg(2), seg(3)]);
    // What the editor publishes for a drag over rows 0..2.
    publishSelection({
      selectedIdx: 0,
      selectionLo: 0,
      selectionHi: 2,
      selectionCount: 3,
      isMultiSegmentSelection: true,
      isContiguousSelection: true,
      selectedIndices: new Set([0, 1, 2]),
      selectedIndicesArray: [0, 1, 2],
      selectionRangeAnchorIdx: 0,
    });
    expect(await w.marks.toggleSegmentFrozen()).toBe(true);
    expect(live().map((s) => s.frozen === true)).toEqual([true, true, true, false]);
    expect(stored.map((s) => s.frozen === true)).toEqual([true, true, true, false]);
    expect(await w.marks.toggleSegmentFrozen()).toBe(true);
    expect(live().map((s) => s.frozen === true)).toEqual([false, false, false, false]);
    expect(saves()).toHaveLength(2);
  });

  it('puts back only the targets when the save fails, keeping other changes', async () => {
    await open([seg(0), seg(1)]);
    failSave = true;
    const pending = w.marks.toggleSegmentFrozen(0);
    expect(live()[0]!.frozen).toBe(true);
    w.editing.mutations.updateSegmentText(1, '改过');
    expect(await pending).toBe(false);
    expect(live()[0]!.frozen).toBe(false);
    expect(live()[1]!.text).toBe('改过');
    expect(w.ctx.get().error).toBe(FREEZE_SAVE_FAILED_TEXT);
  });
});
