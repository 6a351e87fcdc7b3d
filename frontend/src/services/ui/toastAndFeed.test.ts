import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ACTIVITY_FEED_STORAGE_KEY,
  clearActivityFeedHistory,
  formatActivityRelativeTime,
  getActivityFeedSnapshot,
  loadActivityFeed,
  parseStoredActivityFeed,
  pushActivityFeedItem,
  runActivityFeedItemAction,
} from './activityFeed';
import { pushBatchTranscribeFailedFileActivities, pushBatchTranscribeSummaryActivity } from './pushActivity';
import { dismissToast, resetToastsForTests, showToast, toast, toastStore } from './toast';

beforeEach(() => {
  localStorage.clear();
  loadActivityFeed();
  resetToastsForTests();
});
afterEach(() => {
  vi.useRealTimers();
});

const current = () => toastStore.getState().current;

describe('toast', () => {
  it('shows the same error once within 2 s and again after 2.5 s', () => {
    vi.useFakeTimers();
    const first = toast.error('保存失败');
    vi.advanceTimersByTime(2_000);
    expect(toast.error('保存失败')).toBe(first);
    vi.advanceTimersByTime(500);
    const again = toast.error('保存失败');
    expect(again).not.toBe(first);
    expect(current()?.id).toBe(again);
    // a different variant with the same text is not a duplicate
    expect(toast.warning('保存失败')).not.toBe(again);
  });

  it('fades at duration − 260 ms and is gone 260 ms later; only one with an action stays (0)', () => {
    vi.useFakeTimers();
    showToast('success', '已保存', { durationMs: 1_000 });
    vi.advanceTimersByTime(739);
    expect(current()?.exiting).toBe(false);
    vi.advanceTimersByTime(1);
    expect(current()?.exiting).toBe(true);
    vi.advanceTimersByTime(259);
    expect(current()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(current()).toBeNull();

    showToast('info', '一直在', { durationMs: 0, action: { label: '查看', onClick: () => undefined } });
    vi.advanceTimersByTime(60_000);
    expect(current()?.message).toBe('一直在');

    // Without an action: gone by itself, at the default or within 10 s.
    for (const [durationMs, goneBy] of [[0, 6_000], [Infinity, 6_000], [20_000, 10_000]] as const) {
      showToast('warning', `没有操作 ${durationMs}`, { durationMs });
      vi.advanceTimersByTime(goneBy - 1);
      expect(current()?.message).toBe(`没有操作 ${durationMs}`);
      vi.advanceTimersByTime(1);
      expect(current()).toBeNull();
    }
  });

  it('replaces the current toast, ignores blank text and forgets duplicates on dismiss', () => {
    expect(showToast('info', '   ')).toBe('');
    const a = toast.info(' 第一条 ');
    expect(current()?.message).toBe('第一条');
    toast.info('第二条');
    expect(current()?.message).toBe('第二条');
    dismissToast(a); // not the current one: nothing happens
    expect(current()?.message).toBe('第二条');
    dismissToast();
    expect(current()).toBeNull();
    expect(toast.info('第二条')).not.toBe('');
    expect(current()?.message).toBe('第二条');
  });

  it('mirrors success, warning and error toasts into the feed, never info', () => {
    toast.info('提示');
    toast.success('完成');
    showToast('error', '失败了', { skipFeedMirror: true });
    expect(getActivityFeedSnapshot().map((i) => i.message)).toEqual(['完成']);
  });
});

describe('activity feed', () => {
  it('keeps 20 items, newest first; the 21st drops the oldest', () => {
    for (let i = 1; i <= 21; i += 1) pushActivityFeedItem({ variant: 'success', message: `第 ${i} 条` });
    const list = getActivityFeedSnapshot();
    expect(list).toHaveLength(20);
    expect(list[0]?.message).toBe('第 21 条');
    expect(list[19]?.message).toBe('第 2 条');
    const stored = JSON.parse(localStorage.getItem(ACTIVITY_FEED_STORAGE_KEY)!) as unknown[];
    expect(stored).toHaveLength(20);
  });

  it('de-duplicates generic items by variant and text, other kinds by kind, project, file and text', () => {
    pushActivityFeedItem({ variant: 'success', message: '转写完成' });
    pushActivityFeedItem({ variant: 'success', message: '转写完成', kind: 'transcribe', projectId: 'p', fileId: 'f1' });
    pushActivityFeedItem({ variant: 'warning', message: '转写完成', kind: 'transcribe', projectId: 'p', fileId: 'f1' });
    pushActivityFeedItem({ variant: 'success', message: '转写完成', kind: 'transcribe', projectId: 'p', fileId: 'f2' });
    pushActivityFeedItem({ variant: 'success', message: '转写完成' });
    const list = getActivityFeedSnapshot().map((i) => [i.kind ?? 'generic', i.fileId ?? '', i.variant]);
    expect(list).toEqual([
      ['generic', '', 'success'],
      ['transcribe', 'f2', 'success'],
      ['transcribe', 'f1', 'warning'],
    ]);
  });

  it('stores only the set fields and reloads with the id counter above the highest id', () => {
    pushActivityFeedItem({ variant: 'error', message: 'A', kind: 'export', projectId: 'p', fileId: 'f', actionKind: 'open-file', actionLabel: '打开文件' });
    pushActivityFeedItem({ variant: 'success', message: 'B' });
    const stored = JSON.parse(localStorage.getItem(ACTIVITY_FEED_STORAGE_KEY)!) as Array<Record<string, unknown>>;
    expect(Object.keys(stored[0]!).sort()).toEqual(['at', 'id', 'message', 'read', 'variant']);
    expect(stored[1]).toMatchObject({ kind: 'export', projectId: 'p', fileId: 'f', actionKind: 'open-file' });
    loadActivityFeed();
    const id = pushActivityFeedItem({ variant: 'success', message: 'C' });
    expect(Number(id)).toBeGreaterThan(Math.max(...stored.map((r) => Number(r.id))));
  });

  it.each([
    ['not JSON', '{oops'],
    ['an object', '{"id":"1"}'],
  ])('reads a damaged value (%s) as an empty feed', (_label, raw) => {
    localStorage.setItem(ACTIVITY_FEED_STORAGE_KEY, raw);
    loadActivityFeed();
    expect(getActivityFeedSnapshot()).toEqual([]);
  });

  it('keeps only valid rows and known kinds when loading', () => {
    const rows = parseStoredActivityFeed(
      JSON.stringify([
        { id: '3', variant: 'info', message: 'x', at: 1, read: false },
        { id: 2, variant: 'error', message: 'x', at: 1, read: false },
        { id: '1', variant: 'error', message: 'ok', at: 5, read: true, kind: 'weird', actionKind: 'open-file' },
      ]),
    );
    expect(rows).toEqual([{ id: '1', variant: 'error', message: 'ok', at: 5, read: true, actionKind: 'open-file' }]);
  });

  it('records 7 failed batch files as 5 items, the first on top, under the summary', () => {
    const files = Array.from({ length: 7 }, (_, i) => ({ projectId: 'p', fileId: `f${i + 1}`, detail: `错误 ${i + 1}` }));
    pushBatchTranscribeFailedFileActivities(files);
    pushBatchTranscribeSummaryActivity({ stopped: false, done: 1, skipped: 0, failed: 7 });
    const list = getActivityFeedSnapshot();
    expect(list.map((i) => i.message)).toEqual([
      '批量转写完成：1 成功，0 跳过，7 失败',
      '批量转写失败：错误 1',
      '批量转写失败：错误 2',
      '批量转写失败：错误 3',
      '批量转写失败：错误 4',
      '批量转写失败：错误 5',
    ]);
    expect(list[0]?.variant).toBe('warning');
    expect(list[1]).toMatchObject({ kind: 'batch_transcribe', actionKind: 'open-file', actionLabel: '打开文件' });
    // failed files never toast; the summary does
    expect(toastStore.getState().current?.message).toBe('批量转写完成：1 成功，0 跳过，7 失败');
  });

  it('runs an action kind after a restart, a lost callback does nothing', async () => {
    const onClick = vi.fn();
    pushActivityFeedItem({ variant: 'success', message: '回调', action: { label: '看看', onClick } });
    pushActivityFeedItem({ variant: 'success', message: '种类', projectId: 'p', fileId: 'f', actionKind: 'open-file', actionLabel: '打开文件' });
    loadActivityFeed();
    const [kindItem, callbackItem] = getActivityFeedSnapshot();
    const openWorkspaceFile = vi.fn();
    await runActivityFeedItemAction(callbackItem!, { openWorkspaceFile });
    expect(onClick).not.toHaveBeenCalled();
    expect(callbackItem?.actionLabel).toBe('看看');
    await runActivityFeedItemAction(kindItem!, { openWorkspaceFile });
    expect(openWorkspaceFile).toHaveBeenCalledWith('p', 'f');
    clearActivityFeedHistory();
    expect(getActivityFeedSnapshot()).toEqual([]);
  });

  it.each([
    [59_999, '刚刚'],
    [60_000, '1 分钟前'],
    [59 * 60_000 + 59_000, '59 分钟前'],
    [3 * 3_600_000 + 10, '3 小时前'],
    [50 * 3_600_000, '2 天前'],
  ])('formats %i ms ago as %s', (ago, text) => {
    expect(formatActivityRelativeTime(1_000_000_000 - ago, 1_000_000_000)).toBe(text);
  });
});
