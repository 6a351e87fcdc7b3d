import { describe, expect, it } from 'vitest';
import { isPageDialogForPage, planUploadRanges, readPageDialogRequest } from '../../ipc/pageDialogs';
import { enqueuePageDialog, finishPageDialog, pageFileDialogStore, setPageDialogFailed } from '../../stores/pageFileDialogStore';
import { acceptForFilters, filterHint, MAX_UPLOAD_FILE_BYTES, MAX_UPLOAD_FILES, pageDialogTitle, refuseChosenFiles, uploadProgressText } from './pageFileDialogRules';

const audio = { name: '音视频', extensions: ['wav', 'MP3', 'wav'] };

describe('the page file dialog', () => {
  it('reads requests as sent and drops malformed ones', () => {
    expect(readPageDialogRequest({ id: 'a', kind: 'open', title: 't', filters: [audio, { name: 1 }], multiple: true })).toEqual({
      id: 'a',
      kind: 'open',
      title: 't',
      filters: [audio],
      multiple: true,
      page: '',
    });
    expect(readPageDialogRequest({ id: 'a', kind: 'folder', page: 'p-1' })?.page).toBe('p-1');
    expect(readPageDialogRequest({ id: 'a', kind: 'save' })).toBeNull();
    expect(readPageDialogRequest(null)).toBeNull();
  });

  it.each([
    ['', 'p-1', true],
    ['p-1', 'p-1', true],
    ['p-2', 'p-1', false],
  ])('a dialog asked by page %j shows on page %j: %j', (asker, here, shows) => {
    const r = readPageDialogRequest({ id: 'a', kind: 'folder', page: asker })!;
    expect(isPageDialogForPage(r, here)).toBe(shows);
  });

  it('turns filters into the accept list and the hint', () => {
    expect(acceptForFilters([audio, { name: '文本文件', extensions: ['txt', 'srt'] }])).toBe('.wav,.mp3,.txt,.srt');
    expect(acceptForFilters([])).toBe('');
    expect(filterHint([audio])).toBe('音视频（wav、MP3、wav）');
  });

  it.each([
    [[], true, null],
    [[{ name: 'a', size: 1 }, { name: 'b', size: 1 }], false, '只能选择一个文件。'],
    [[{ name: 'a', size: 1 }, { name: '大.wav', size: MAX_UPLOAD_FILE_BYTES + 1 }], true, '「大.wav」超过 4 GiB，无法上传。'],
    [[{ name: 'a', size: MAX_UPLOAD_FILE_BYTES }], false, null],
    [Array.from({ length: MAX_UPLOAD_FILES + 1 }, (_, i) => ({ name: `${i}.wav`, size: 1 })), true, '一次最多上传 1000 个文件。'],
    [Array.from({ length: MAX_UPLOAD_FILES }, (_, i) => ({ name: `${i}.wav`, size: 1 })), true, null],
  ])('refuses what the application would not take (%#)', (files, multiple, text) => {
    expect(refuseChosenFiles(files, multiple)).toBe(text);
  });

  it('cuts files into ranges that cover every byte once, an empty file included', () => {
    expect(planUploadRanges([10, 0, 4], 4)).toEqual([
      { file: 0, from: 0, to: 4 },
      { file: 0, from: 4, to: 8 },
      { file: 0, from: 8, to: 10 },
      { file: 1, from: 0, to: 0 },
      { file: 2, from: 0, to: 4 },
    ]);
  });

  it('titles and progress texts', () => {
    const r = { id: 'x', kind: 'open' as const, title: ' ', filters: [], multiple: true, page: '' };
    expect(pageDialogTitle(r)).toBe('选择文件（可多选）');
    expect(pageDialogTitle({ ...r, kind: 'folder' })).toBe('选择文件夹');
    expect(pageDialogTitle({ ...r, title: '导入词表' })).toBe('导入词表');
    expect(uploadProgressText(512 * 1024 ** 2, 1024 ** 3)).toBe('已上传 512 MiB / 1.0 GiB（50%）');
    expect(uploadProgressText(0, 0)).toBe('已上传 0 B / 0 B（0%）');
  });

  it('shows each dialog once and the next one fresh', () => {
    const a = { id: 'a', kind: 'open' as const, title: '', filters: [], multiple: false, page: '' };
    enqueuePageDialog(a);
    enqueuePageDialog(a);
    enqueuePageDialog({ ...a, id: 'b' });
    setPageDialogFailed('上传中断');
    expect(pageFileDialogStore.getState().queue.map((q) => q.id)).toEqual(['a', 'b']);
    finishPageDialog('a');
    expect(pageFileDialogStore.getState()).toMatchObject({ queue: [{ id: 'b' }], phase: 'choose', error: null });
    finishPageDialog('b');
  });
});
