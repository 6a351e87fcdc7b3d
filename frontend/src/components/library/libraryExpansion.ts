// Which project the library shows expanded. Only the user expands one (its
// row's toggle or menu); an expansion lasts while the user stays in the
// library. Expanding hides the other projects' rows, so a project that opens
// on its own (created, imported, loaded on the way to a file or a search
// hit) never expands itself, and leaving for the editor or for another
// project ends the expansion: however the user arrives at 「所有」, every
// project is listed.

export interface LibraryWorkspaceView {
  /** The open project's id, or null on the welcome home. */
  openProjectId: string | null;
  /** Whether the editor is shown (a file open or opening). */
  editor: boolean;
}

/** The toggle of a project row: collapse the expanded one, else expand this one alone. */
export function expansionAfterToggle(expanded: string | null, projectId: string, isExpanded: boolean): string | null {
  if (!isExpanded) return projectId;
  return expanded === projectId ? null : expanded;
}

/**
 * The expansion after the workspace changed from `prev` to `next`: gone when
 * the editor is entered or another project than the expanded one opens or
 * closes; kept when the expanded project is the one that opened (an action of
 * its own row loads it first).
 */
export function expansionAfterWorkspaceChange(
  expanded: string | null,
  prev: LibraryWorkspaceView,
  next: LibraryWorkspaceView,
): string | null {
  if (expanded === null) return null;
  if (next.editor && !prev.editor) return null;
  if (next.openProjectId !== prev.openProjectId && next.openProjectId !== expanded) return null;
  return expanded;
}
