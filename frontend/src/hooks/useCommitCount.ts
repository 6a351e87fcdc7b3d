// Counts the commits of a view under a name for the browser tests (see
// services/ui/devCounters); nothing happens while the counters are off.
import { useLayoutEffect } from 'react';
import { noteViewCommit } from '../services/ui/devCounters';

export function useCommitCount(name: string): void {
  // No dependency list: it runs after every commit of the calling view.
  useLayoutEffect(() => noteViewCommit(name));
}
