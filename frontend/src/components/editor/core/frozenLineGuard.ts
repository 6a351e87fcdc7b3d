// Frozen segments cannot be typed into: a change touching a frozen line is
// dropped whole, unless it is a structure rewrite.
import { EditorState } from '@codemirror/state';
import { isStructureTransaction, segmentMetaField } from './segmentMetaField';

export const transcriptFrozenLineGuard = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || isStructureTransaction(tr)) return tr;
  const meta = tr.startState.field(segmentMetaField, false);
  if (!meta || !meta.some((m) => m.frozen)) return tr;
  const doc = tr.startState.doc;
  let touchesFrozen = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (touchesFrozen) return;
    const first = doc.lineAt(fromA).number;
    const last = doc.lineAt(Math.max(fromA, toA - 1)).number;
    for (let n = first; n <= last; n += 1) {
      if (meta[n - 1]?.frozen) {
        touchesFrozen = true;
        return;
      }
    }
  });
  return touchesFrozen ? [] : tr;
});
