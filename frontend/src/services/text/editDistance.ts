// Edit distance between grapheme lists, and whether it stays within a bound.

function stripCommonEnds(a: readonly string[], b: readonly string[]): [readonly string[], readonly string[]] {
  let p = 0;
  const max = Math.min(a.length, b.length);
  while (p < max && a[p] === b[p]) p += 1;
  let s = 0;
  while (s < max - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s += 1;
  return [a.slice(p, a.length - s), b.slice(p, b.length - s)];
}

/**
 * The Levenshtein distance when it is at most `limit`, else `limit + 1`.
 * Only a band of width 2·limit + 1 is computed, so long lines stay cheap.
 */
export function boundedEditDistance(aIn: readonly string[], bIn: readonly string[], limit: number): number {
  const [a, b] = stripCommonEnds(aIn, bIn);
  const n = a.length;
  const m = b.length;
  if (Math.abs(n - m) > limit) return limit + 1;
  if (n === 0 || m === 0) return Math.max(n, m);
  const INF = limit + 1;
  let prev = new Array<number>(m + 1).fill(INF);
  let cur = new Array<number>(m + 1).fill(INF);
  for (let j = 0; j <= Math.min(m, limit); j += 1) prev[j] = j;
  for (let i = 1; i <= n; i += 1) {
    const lo = Math.max(1, i - limit);
    const hi = Math.min(m, i + limit);
    cur.fill(INF);
    if (i <= limit) cur[0] = i;
    let rowMin = cur[0]!;
    for (let j = lo; j <= hi; j += 1) {
      const sub = prev[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1);
      const del = prev[j]! + 1;
      const ins = cur[j - 1]! + 1;
      const v = Math.min(sub, del, ins, INF);
      cur[j] = v;
      if (v < rowMin) rowMin = v;
    }
    if (rowMin > limit) return INF;
    [prev, cur] = [cur, prev];
  }
  return Math.min(prev[m]!, INF);
}

export function editDistance(a: readonly string[], b: readonly string[]): number {
  return boundedEditDistance(a, b, Math.max(a.length, b.length));
}
