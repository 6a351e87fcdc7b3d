import { describe, expect, it } from 'vitest';
import {
  allBundleConflictsResolved,
  applyAllOverwrite,
  applyAllRename,
  bundleImportFinishNotices,
  draftsFromPreview,
  readExchangeBundleImportPreview,
  readImportExchangeBundleResult,
  resolutionsFromDrafts,
  switchDraftAction,
  type BundleConflictDrafts,
} from './contentBundleImport';

// Two incoming files of the same name with no library clash, and one that
// clashes with a file of the library.
const preview = readExchangeBundleImportPreview({
  zip_path: '/tmp/b.zip',
  kind: 'velto_library_bundle',
  conflicts: [
    { id: 'a', incoming_name: '访谈', suggested_name: '访谈 (2)', source_project_label: '甲' },
    { id: 'b', incomingName: '访谈', suggestedName: '访谈 (3)' },
    { id: 'c', incomingName: '讲座', suggestedName: '讲座 (2)', existingFileId: 'f9', existingProjectId: 'p1', existingProjectName: '旧项目' },
    'not an object',
  ],
})!;

describe('bundle conflict drafts', () => {
  it('reads snake_case and camelCase keys and drops entries that are not objects', () => {
    expect(preview.zipPath).toBe('/tmp/b.zip');
    expect(preview.conflicts.map((c) => [c.id, c.incomingName, c.existingFileId])).toEqual([
      ['a', '访谈', null],
      ['b', '访谈', null],
      ['c', '讲座', 'f9'],
    ]);
  });

  it('defaults to overwrite only where a library file exists', () => {
    const drafts = draftsFromPreview(preview);
    expect(drafts).toEqual({
      a: { action: 'rename', renameTo: '访谈 (2)' },
      b: { action: 'rename', renameTo: '访谈 (3)' },
      c: { action: 'overwrite', renameTo: '讲座 (2)' },
    });
    expect(resolutionsFromDrafts(preview, drafts)).toEqual([
      { id: 'a', action: 'rename', renameTo: '访谈 (2)' },
      { id: 'b', action: 'rename', renameTo: '访谈 (3)' },
      { id: 'c', action: 'overwrite', renameTo: null },
    ]);
  });

  it.each([
    ['typed names are trimmed', { a: { action: 'rename', renameTo: '  新名  ' } }, true, '新名'],
    ['a blank name leaves the conflict open', { a: { action: 'rename', renameTo: '   ' } }, false, ''],
    ['overwrite without a library file is not a resolution', { a: { action: 'overwrite', renameTo: 'x' } }, false, null],
  ] as const)('%s', (_name, patch, resolved, renameTo) => {
    const drafts = { ...draftsFromPreview(preview), ...patch };
    expect(allBundleConflictsResolved(preview, drafts)).toBe(resolved);
    expect(resolutionsFromDrafts(preview, drafts)[0]!.renameTo).toBe(renameTo);
  });

  it('overwrites all only where possible, keeping typed names; renames all by suggestion', () => {
    const typed: BundleConflictDrafts = { ...draftsFromPreview(preview), c: { action: 'rename', renameTo: '我的讲座' } };
    const all = applyAllOverwrite(preview, typed);
    expect(all.a).toEqual(typed.a);
    expect(all.c).toEqual({ action: 'overwrite', renameTo: '我的讲座' });
    expect(applyAllRename(preview).c).toEqual({ action: 'rename', renameTo: '讲座 (2)' });
    expect(switchDraftAction(preview.conflicts[2]!, all.c, 'rename')).toEqual({ action: 'rename', renameTo: '我的讲座' });
    expect(switchDraftAction(preview.conflicts[2]!, { action: 'overwrite', renameTo: '' }, 'rename').renameTo).toBe('讲座 (2)');
  });
});

describe('finished imports', () => {
  it('reads a bare project detail as the result and defaults the counts', () => {
    const r = readImportExchangeBundleResult({ id: 'p1', name: '项目', files: [] });
    expect(r.project.id).toBe('p1');
    expect(r.importedCount).toBe(1);
    expect(bundleImportFinishNotices(r)).toEqual([{ variant: 'success', text: '已导入内容包' }]);
  });

  it('names up to three failed projects, and passes the lexicon warning on', () => {
    const r = readImportExchangeBundleResult({
      project: { id: 'p1' },
      imported_count: 3,
      failed_count: 4,
      failed_labels: ['甲', '乙', '丙', '丁'],
      lexicon_warning: '词表未导入',
    });
    expect(bundleImportFinishNotices(r)).toEqual([
      { variant: 'info', text: '已导入 3 个项目，4 个失败：甲；乙；丙' },
      { variant: 'info', text: '词表未导入' },
    ]);
    expect(bundleImportFinishNotices({ ...r, failedCount: 0, lexiconWarning: null })[0]!.text).toBe('已导入整库包（3 个项目）');
  });
});
