// A map with a byte budget, least recently used out first; the entry just
// stored is never the one evicted, so one entry above the budget stays.

interface Entry<V> {
  value: V;
  bytes: number;
}

export class ByteBudgetLruMap<K, V> {
  private readonly entries = new Map<K, Entry<V>>();
  /** Oldest first. */
  private recency: K[] = [];
  private total = 0;
  private readonly insertionOrder: K[] = [];

  constructor(readonly budgetBytes: number) {}

  get totalBytes(): number {
    return this.total;
  }

  has(key: K): boolean {
    return this.entries.has(key);
  }

  get(key: K): V | undefined {
    const e = this.entries.get(key);
    if (!e) return undefined;
    this.touch(key);
    return e.value;
  }

  /** Values in first-insertion order. */
  values(): V[] {
    return this.insertionOrder.filter((k) => this.entries.has(k)).map((k) => this.entries.get(k)!.value);
  }

  set(key: K, value: V, bytes: number, keepKey: K = key): void {
    const old = this.entries.get(key);
    if (old) {
      this.total -= old.bytes;
      this.recency = this.recency.filter((k) => k !== key);
    } else if (!this.insertionOrder.includes(key)) {
      this.insertionOrder.push(key);
    }
    this.entries.set(key, { value, bytes });
    this.recency.push(key);
    this.total += bytes;
    let guard = this.recency.length * 2;
    while (this.total > this.budgetBytes && this.recency.length > 1 && guard > 0) {
      guard -= 1;
      const oldest = this.recency.shift()!;
      if (oldest === keepKey) {
        this.recency.push(oldest);
        continue;
      }
      const e = this.entries.get(oldest)!;
      this.entries.delete(oldest);
      this.total -= e.bytes;
    }
  }

  clear(): void {
    this.entries.clear();
    this.recency = [];
    this.insertionOrder.length = 0;
    this.total = 0;
  }

  private touch(key: K): void {
    const i = this.recency.indexOf(key);
    if (i >= 0) this.recency.splice(i, 1);
    this.recency.push(key);
  }
}

/** The budget's count of one decoded level. */
export function estimateWaveformLikeBytes(length: number, channels: number): number {
  return 24 + Math.max(1, length) * Math.max(1, channels) * 4;
}
