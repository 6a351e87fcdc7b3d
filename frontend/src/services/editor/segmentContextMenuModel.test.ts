import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { makeSegment } from '../../testing/rows';
import {
  buildSegmentRowContextMenuItems,
  parseFontFamilyFromContextMenuKey,
  parseFontSizeFromContextMenuKey,
  type SegmentRowMenuInput,
} from './segmentContextMenuModel';

const seg = (i: number, over: Partial<SegmentDto> = {}): SegmentDto =>
  makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 2, text: `句${i}`, ...over });

function input(segments: SegmentDto[], over: Partial<SegmentRowMenuInput> = {}): SegmentRowMenuInput {
  return {
    segmentIdx: 1,
    segments,
    busy: false,
    pointerTimeSec: 3,
    origin: 'segmentList',
    selectionText: '',
    clipboardHasText: false,
    appearance: {
      fontFamily: 'A',
      fontWeight: 500,
      italic: false,
      fontSizePx: 13,
      fontSizeMin: 12,
      fontSizeMax: 14,
      fontOptions: ['A', 'B'],
      fontLabels: { A: '甲体' },
      disabled: false,
    },
    selection: { lo: 1, hi: 1, count: 1, contiguous: true, indices: [1] },
    platform: 'win',
    ...over,
  };
}

const labels = (i: SegmentRowMenuInput) => buildSegmentRowContextMenuItems(i).map((x) => x.label);
const three = (over: Partial<SegmentDto>[] = []) => [0, 1, 2].map((i) => seg(i, over[i] ?? {}));
const multi = { lo: 0, hi: 2, count: 3, contiguous: true, indices: [0, 1, 2] };

describe('segment context menu', () => {
  it.each([
    ['a plain row in the list', input(three()), ['冻结语段', '添加备注…', '标记一校', '标记定稿', '与上一条合并', '与下一条合并', '删除', '文本外观']],
    ['a frozen row: only unfreeze and the note', input(three([{}, { frozen: true, annotation: '注' }])), ['解冻语段', '编辑备注…']],
    ['a frozen row with selected text still copies', input(three([{}, { frozen: true }]), { selectionText: '句' }), ['解冻语段', '添加备注…', '复制']],
    [
      'selected text and a clipboard',
      input(three(), { selectionText: '句1', clipboardHasText: true }),
      ['冻结语段', '添加备注…', '复制', '剪切', '粘贴', '纳入更正记忆…', '标记一校', '标记定稿', '与上一条合并', '与下一条合并', '删除'],
    ],
    ['a neighbour frozen: no merge with it', input(three([{ frozen: true }])), ['冻结语段', '添加备注…', '标记一校', '标记定稿', '与下一条合并', '删除', '文本外观']],
    ['three selected, one frozen: the freeze entry and the note', input(three([{}, { frozen: true }]), { selection: multi }), ['冻结选中语段', '添加备注…']],
    ['three selected, all frozen', input(three([{ frozen: true }, { frozen: true }, { frozen: true }]), { selection: multi }), ['解冻选中语段', '添加备注…']],
    ['three contiguous selected', input(three(), { selection: multi }), ['冻结选中语段', '添加备注…', '合并 3 条语段', '删除 3 条语段']],
    ['two scattered selected', input(three(), { selection: { lo: 0, hi: 2, count: 2, contiguous: false, indices: [0, 2] } }), ['冻结选中语段', '添加备注…', '删除 2 条语段']],
    ['the waveform splits inside the row', input(three(), { origin: 'waveform', pointerTimeSec: 3 }), ['冻结语段', '标记一校', '标记定稿', '与上一条合并', '与下一条合并', '删除', '在指针时间拆分']],
    ['the waveform 0.01 s after the start: no split', input(three(), { origin: 'waveform', segmentIdx: 0, pointerTimeSec: 0.01 }), ['冻结语段', '标记一校', '标记定稿', '与下一条合并', '删除']],
    ['a finalized row offers neither mark', input(three([{}, { text_stage: 'finalized' }])), ['冻结语段', '添加备注…', '与上一条合并', '与下一条合并', '删除', '文本外观']],
    ['busy: nothing opens', input(three(), { busy: true }), []],
  ])('%s', (_what, i, expected) => {
    expect(labels(i)).toEqual(expected);
  });

  it('gives the entries their key hints and builds the appearance submenu', () => {
    const items = buildSegmentRowContextMenuItems(input(three()));
    expect(items.find((x) => x.key === 'toggleFreeze')!.shortcutHint).toBe('Shift+Ctrl+F');
    expect(items.find((x) => x.key === 'delete')!.shortcutHint).toBe('Ctrl+Backspace');
    const look = items.find((x) => x.key === 'appearance')!.children!;
    expect(look.map((x) => x.label)).toEqual(['字体', '字号', '加粗', '斜体']);
    expect(look[0]!.children!.map((x) => [x.key, x.label, x.checked])).toEqual([
      ['font:A', '甲体', true],
      ['font:B', 'B', false],
    ]);
    expect(look[1]!.children!.map((x) => x.label)).toEqual(['12px', '13px', '14px']);
    expect(look[1]!.children!.find((x) => x.checked)!.key).toBe('fontSize:13');
  });

  it.each([
    ['font:Noto Sans SC', 'Noto Sans SC', null],
    ['font:__empty', null, null],
    ['fontSize:15.6', null, 16],
    ['fontSize:abc', null, null],
    ['fontSize:', null, null],
  ])('parses %s', (key, family, size) => {
    expect(parseFontFamilyFromContextMenuKey(key)).toBe(family);
    expect(parseFontSizeFromContextMenuKey(key)).toBe(size);
  });
});
