// Sizes of caches as the settings show them.
/** "0 B"; else KiB…TiB (steps of 1024, so labelled so) with no decimals for bytes, 1 for values ≥ 10, else 2. */
export function formatCacheBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let v = bytes;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u += 1;
  }
  if (u === 0) return `${Math.round(v)} B`;
  return `${v.toFixed(v >= 10 ? 1 : 2)} ${units[u]}`;
}
