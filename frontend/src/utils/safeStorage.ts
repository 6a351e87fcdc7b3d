// Local-storage access that never throws: reads fall back, writes may fail.

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStoredString(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStoredString(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // quota or a disabled storage: the preference lives for this page only
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing to do
  }
}
