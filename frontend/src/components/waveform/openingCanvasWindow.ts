// While the editor screen opens, the waveform's canvases draw only the view;
// once the frame with the inked waveform is on screen they draw their whole
// buffered windows (two and a half views more of pixels each). The opening
// frame rasters one view per canvas, and nothing the user sees differs.
import { viewOnlyCanvasWindow } from '../../services/waveform/waveformCanvasWindow';

export interface OpeningCanvasWindow {
  /** The window to paint now: the view alone while the screen is opening. */
  fit<W extends { leftPx: number; widthPx: number }>(win: W, view: { scrollLeftPx: number; viewportWidthPx: number; timelineWidthPx: number }): W;
  /** The waveform is inked, or will not be: the opening ends once the next frame is painted. */
  end(): void;
  /** Runs `repaint` when the opening ends; gives the unsubscribe. */
  onEnd(repaint: () => void): () => void;
  dispose(): void;
}

/** `latestMs`: the opening ends at the latest this long after the first drawing (peaks still being made). */
export function createOpeningCanvasWindow(latestMs = 500): OpeningCanvasWindow {
  let opening = true;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let latest: ReturnType<typeof setTimeout> | null = null;
  const repaints = new Set<() => void>();
  const finish = () => {
    if (!opening) return;
    opening = false;
    if (latest !== null) clearTimeout(latest);
    latest = null;
    for (const r of [...repaints]) r();
  };
  return {
    fit: (win, view) => {
      if (!opening) return win;
      latest ??= setTimeout(() => {
        latest = null;
        finish();
      }, latestMs);
      return viewOnlyCanvasWindow(win, view);
    },
    end: () => {
      if (!opening || frame) return;
      // The animation frame runs before the frame that shows the ink; the
      // task it posts runs once that frame is painted.
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => {
          timer = null;
          finish();
        }, 0);
      });
    },
    onEnd: (repaint) => {
      repaints.add(repaint);
      return () => repaints.delete(repaint);
    },
    dispose: () => {
      opening = false;
      if (frame) cancelAnimationFrame(frame);
      for (const t of [timer, latest]) if (t !== null) clearTimeout(t);
      repaints.clear();
    },
  };
}
