// Tab, Enter and Ctrl+Enter in the transcript text: each press queues one
// step (move on; mark the row left behind first-proofed or finalized). Steps
// drain one at a time so that quick presses land on consecutive rows in
// order, each acting on the row it leaves.
export const CONFIRM_ADVANCE_TAB_QUEUE_MAX = 8;

export type ConfirmAdvanceStep = 'advance' | 'firstProof' | 'finalize';

export interface ConfirmAdvanceQueueDeps {
  /** The selected segment, read afresh before every step. */
  currentIdx(): number;
  /** The next segment as keyboard navigation sees it (the list filter respected), or null at the end. */
  nextIdx(from: number): number | null;
  /** Selects the segment (list keyboard source) and puts the caret in its text. */
  selectAndFocus(idx: number): void;
  /** Lets the new row paint before the row left behind is saved. */
  waitFrames(): Promise<void>;
  finalize(idx: number): Promise<unknown>;
  markFirstProof(idx: number): Promise<unknown>;
  /** The queue ran dry; `idx` is the last segment reached. */
  onDrained?(idx: number): void;
}

export interface ConfirmAdvanceQueue {
  /** False when the queue is full and the step was dropped. */
  enqueue(step: ConfirmAdvanceStep): boolean;
  /** Steps waiting, the one running included. */
  size(): number;
  /** Drops what waits (a file closed); a running step finishes. */
  clear(): void;
}

export function createConfirmAdvanceQueue(deps: ConfirmAdvanceQueueDeps): ConfirmAdvanceQueue {
  const steps: ConfirmAdvanceStep[] = [];
  let draining = false;

  async function runStep(step: ConfirmAdvanceStep): Promise<number> {
    const from = deps.currentIdx();
    const next = deps.nextIdx(from);
    if (next !== null) {
      deps.selectAndFocus(next);
      await deps.waitFrames();
    }
    if (step === 'finalize') await deps.finalize(from);
    else if (step === 'firstProof') await deps.markFirstProof(from);
    return next ?? from;
  }

  async function drain(): Promise<void> {
    draining = true;
    let last = deps.currentIdx();
    try {
      while (steps.length > 0) {
        try {
          last = await runStep(steps[0]!);
        } catch {
          // A failed save says so itself; the next step still runs.
        } finally {
          steps.shift();
        }
      }
    } finally {
      draining = false;
    }
    deps.onDrained?.(last);
  }

  return {
    enqueue(step) {
      if (steps.length >= CONFIRM_ADVANCE_TAB_QUEUE_MAX) return false;
      steps.push(step);
      if (!draining) void drain().catch(() => undefined);
      return true;
    },
    size: () => steps.length,
    clear() {
      steps.splice(draining ? 1 : 0);
    },
  };
}
