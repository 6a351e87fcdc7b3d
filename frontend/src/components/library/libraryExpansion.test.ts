import { describe, expect, it } from 'vitest';
import { expansionAfterToggle, expansionAfterWorkspaceChange, type LibraryWorkspaceView } from './libraryExpansion';

const home: LibraryWorkspaceView = { openProjectId: null, editor: false };
const hub = (id: string): LibraryWorkspaceView => ({ openProjectId: id, editor: false });
const editor = (id: string): LibraryWorkspaceView => ({ openProjectId: id, editor: true });

describe('library expansion', () => {
  it.each([
    ['expands a collapsed project alone', null, 'a', false, 'a'],
    ['moves the expansion to another project', 'b', 'a', false, 'a'],
    ['collapses the expanded project', 'a', 'a', true, null],
    ['leaves another expansion alone on a stale collapse', 'b', 'a', true, 'b'],
  ] as const)('toggle: %s', (_, expanded, id, isExpanded, after) => {
    expect(expansionAfterToggle(expanded, id, isExpanded)).toBe(after);
  });

  it.each([
    // How a user arrives at 「所有」: nothing is left expanded, so every project is listed.
    ['a project created or imported opens its hub', null, home, hub('new'), null],
    ['another project opens while one is expanded', 'b', hub('a'), hub('new'), null],
    ['the expanded project opens a file', 'a', hub('a'), editor('a'), null],
    ['a file of another project opens', 'b', home, editor('a'), null],
    ['the editor goes back to the hub', null, editor('a'), hub('a'), null],
    ['the editor goes back home, closing its project', null, editor('a'), home, null],
    ['the hub goes home, closing the expanded project', 'a', hub('a'), home, null],
    // What the user asked for holds while the user stays in the library.
    ['an action of the expanded row loads its project first', 'b', hub('a'), hub('b'), 'b'],
    ['the expanded project opens from the home', 'b', home, hub('b'), 'b'],
    ['the open project changes its rows (an import, a rename)', 'a', hub('a'), hub('a'), 'a'],
    ['another project is expanded in the hub', 'b', hub('a'), hub('a'), 'b'],
  ] as const)('workspace change: %s', (_, expanded, prev, next, after) => {
    expect(expansionAfterWorkspaceChange(expanded, prev, next)).toBe(after);
  });
});
