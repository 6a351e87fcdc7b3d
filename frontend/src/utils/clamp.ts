// A number kept within [lo, hi]; NaN stays NaN, and hi wins when lo > hi.

export function clamp(x: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, x));
}
