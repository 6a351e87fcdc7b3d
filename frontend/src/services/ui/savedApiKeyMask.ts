// A stored key is shown as a row of bullets in its password field; an edit
// of that field either replaces the key or, emptied, asks to clear it.

export const SAVED_API_KEY_MASK = '\u2022'.repeat(24);

/** The edit of a key field: `cleared` when a shown mask was emptied; else the typed text without bullets. */
export function readMaskedKeyEdit(value: string, masked: boolean): { cleared: boolean; typed: string } {
  if (!masked) return { cleared: false, typed: value };
  if (value === '' || value === SAVED_API_KEY_MASK) return { cleared: value === '', typed: '' };
  const typed = value.replace(/\u2022/g, '');
  return { cleared: typed === '', typed };
}
