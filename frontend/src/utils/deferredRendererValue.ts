// One value kept in three copies: what the control shows at once (visual),
// what an expensive renderer draws (render) and what it has confirmed
// (committed). Framework-free; hooks/useDeferredRendererState wraps it.

export interface DeferredRendererOptions<T> {
  initial: T;
  clamp?: (value: T) => T;
  equals?: (a: T, b: T) => boolean;
  /** Without a delay, render changes only through flushRender. */
  renderDelayMs?: number;
  /** When set, committed follows only markCommitted (with a 2 s safety net). */
  trackCommit?: boolean;
  /** Persists the visual value after a debounce; never called for the initial value. */
  store?: (value: T) => void;
  storeDebounceMs?: number;
}

export interface DeferredRendererSnapshot<T> {
  visual: T;
  render: T;
  committed: T;
  previewActive: boolean;
}

export const COMMIT_SAFETY_MS = 2_000;
export const DEFAULT_STORE_DEBOUNCE_MS = 180;
const FRAME_DELAY_MS = 16;

export class DeferredRendererValue<T> {
  private readonly clamp: (value: T) => T;
  private readonly equals: (a: T, b: T) => boolean;
  private readonly opts: DeferredRendererOptions<T>;
  private visual: T;
  private render: T;
  private committed: T;
  private dragging = false;
  private snapshot: DeferredRendererSnapshot<T>;
  private readonly listeners = new Set<() => void>();
  private renderTimer: ReturnType<typeof setTimeout> | null = null;
  private renderFrame: number | null = null;
  private commitTimer: ReturnType<typeof setTimeout> | null = null;
  private storeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: DeferredRendererOptions<T>) {
    this.opts = options;
    this.clamp = options.clamp ?? ((v) => v);
    this.equals = options.equals ?? Object.is;
    const initial = this.clamp(options.initial);
    this.visual = initial;
    this.render = initial;
    this.committed = initial;
    this.snapshot = this.makeSnapshot();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): DeferredRendererSnapshot<T> => this.snapshot;

  setVisual(value: T): void {
    const next = this.clamp(value);
    if (this.equals(next, this.visual)) return;
    this.visual = next;
    this.scheduleStore();
    if (this.opts.renderDelayMs !== undefined && !this.dragging) this.scheduleRender();
    this.armCommitSafety();
    this.emit();
  }

  flushRender(): void {
    this.cancelRender();
    this.copyVisualToRender();
  }

  markCommitted(value: T): void {
    this.committed = this.clamp(value);
    if (this.equals(this.committed, this.render)) this.cancelCommitSafety();
    this.emit();
  }

  setDragging(dragging: boolean): void {
    if (this.dragging === dragging) return;
    this.dragging = dragging;
    if (dragging) return;
    if (this.opts.renderDelayMs !== undefined && !this.equals(this.visual, this.render)) this.scheduleRender();
    this.armCommitSafety();
  }

  dispose(): void {
    this.cancelRender();
    this.cancelCommitSafety();
    if (this.storeTimer !== null) clearTimeout(this.storeTimer);
    this.storeTimer = null;
  }

  private copyVisualToRender(): void {
    const changed = !this.equals(this.render, this.visual);
    this.render = this.visual;
    if (!this.opts.trackCommit) this.committed = this.visual;
    if (changed) this.armCommitSafety();
    this.emit();
  }

  private scheduleRender(): void {
    this.cancelRender();
    const delay = this.opts.renderDelayMs ?? 0;
    const run = () => {
      this.renderTimer = null;
      this.renderFrame = null;
      this.copyVisualToRender();
    };
    if (delay <= FRAME_DELAY_MS && typeof requestAnimationFrame === 'function') {
      this.renderFrame = requestAnimationFrame(run);
    } else {
      this.renderTimer = setTimeout(run, delay);
    }
  }

  private cancelRender(): void {
    if (this.renderTimer !== null) clearTimeout(this.renderTimer);
    if (this.renderFrame !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(this.renderFrame);
    this.renderTimer = null;
    this.renderFrame = null;
  }

  // The renderer may never confirm (unmounted, failed); after 2 s of quiet
  // both copies are forced to what the control shows.
  private armCommitSafety(): void {
    if (!this.opts.trackCommit) return;
    this.cancelCommitSafety();
    this.commitTimer = setTimeout(() => {
      this.commitTimer = null;
      if (this.dragging || this.equals(this.render, this.committed)) return;
      const v = this.clamp(this.visual);
      this.render = v;
      this.committed = v;
      this.emit();
    }, COMMIT_SAFETY_MS);
  }

  private cancelCommitSafety(): void {
    if (this.commitTimer !== null) clearTimeout(this.commitTimer);
    this.commitTimer = null;
  }

  private scheduleStore(): void {
    const store = this.opts.store;
    if (!store) return;
    if (this.storeTimer !== null) clearTimeout(this.storeTimer);
    this.storeTimer = setTimeout(() => {
      this.storeTimer = null;
      store(this.visual);
    }, this.opts.storeDebounceMs ?? DEFAULT_STORE_DEBOUNCE_MS);
  }

  private makeSnapshot(): DeferredRendererSnapshot<T> {
    return {
      visual: this.visual,
      render: this.render,
      committed: this.committed,
      previewActive: !this.equals(this.visual, this.render),
    };
  }

  // A confirmation of the value already committed changes nothing: the
  // listeners (the whole editor screen for the waveform's height) stay asleep.
  private emit(): void {
    const next = this.makeSnapshot();
    const prev = this.snapshot;
    if (
      this.equals(next.visual, prev.visual) &&
      this.equals(next.render, prev.render) &&
      this.equals(next.committed, prev.committed) &&
      next.previewActive === prev.previewActive
    ) {
      return;
    }
    this.snapshot = next;
    for (const l of [...this.listeners]) l();
  }
}
