// The transcript font catalog, shared by the editor and the settings page.
// Building it draws every candidate family on a canvas (tens of
// milliseconds), so it is built once per page life, after the screen that
// first asks for it has painted, and again only on request.
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  buildTranscriptFontOptions,
  createCanvasFontRenderProbe,
  defaultTranscriptFontCatalog,
  type BuildTranscriptFontOptionsInput,
  type FontRenderProbe,
  type FontSetLike,
  type TranscriptFontCatalog,
} from '../services/editor/editorTranscriptFontCatalog';
import type { LocalFontRecord } from '../services/editor/editorTranscriptFontCatalogCore';
import { readStoredTranscriptFontFamily } from '../services/editor/editorTranscriptFontRuntime';

export interface TranscriptFontCatalogState {
  catalog: TranscriptFontCatalog;
  /** Discovery has not finished yet (or runs again). */
  busy: boolean;
}

export interface TranscriptFontCatalogDeps {
  /** What discovery reads: the font set, the local font query, the stored family. */
  input(): Omit<BuildTranscriptFontOptionsInput, 'probe'>;
  /** Made once; its cache of the generic faces' drawings serves every build. */
  createProbe(): FontRenderProbe | null;
  /** Runs the first build off the asking screen's mount. */
  later(run: () => void): void;
}

export interface TranscriptFontCatalogStore {
  store: StoreApi<TranscriptFontCatalogState>;
  /** The first call schedules the build; later calls do nothing. */
  ensure(): void;
  /** Builds again now; an older build still running no longer applies. */
  refresh(): Promise<void>;
}

export function createTranscriptFontCatalogStore(deps: TranscriptFontCatalogDeps): TranscriptFontCatalogStore {
  const store = createStore<TranscriptFontCatalogState>()(() => ({ catalog: defaultTranscriptFontCatalog(), busy: true }));
  let probe: FontRenderProbe | null | undefined;
  let scheduled = false;
  let ticket = 0;

  const build = async () => {
    scheduled = true;
    ticket += 1;
    const mine = ticket;
    store.setState({ busy: true });
    try {
      if (probe === undefined) probe = deps.createProbe();
      const catalog = await buildTranscriptFontOptions({ ...deps.input(), probe });
      if (mine === ticket) store.setState({ catalog });
    } catch (err) {
      // The catalog in hand stays.
      console.warn('[fonts] discovery failed', err);
    } finally {
      if (mine === ticket) store.setState({ busy: false });
    }
  };

  return {
    store,
    ensure() {
      if (scheduled) return;
      scheduled = true;
      deps.later(() => void build());
    },
    refresh: build,
  };
}

function platformFonts(): FontSetLike | null {
  return typeof document !== 'undefined' && document.fonts ? (document.fonts as unknown as FontSetLike) : null;
}

function platformLocalFontQuery(): (() => Promise<readonly LocalFontRecord[]>) | null {
  const w = typeof window === 'undefined' ? null : (window as unknown as { queryLocalFonts?: () => Promise<readonly LocalFontRecord[]> });
  return w && typeof w.queryLocalFonts === 'function' ? () => w.queryLocalFonts!() : null;
}

/** After the next paint: when the page is idle (at most a second later), else right after the frame. */
function afterPaint(run: () => void): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0);
    return;
  }
  requestAnimationFrame(() => {
    const idle = (globalThis as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => number }).requestIdleCallback;
    if (typeof idle === 'function') idle(run, { timeout: 1000 });
    else setTimeout(run, 0);
  });
}

export const transcriptFontCatalog = createTranscriptFontCatalogStore({
  input: () => ({ fonts: platformFonts(), queryLocalFonts: platformLocalFontQuery(), storedFamily: readStoredTranscriptFontFamily() }),
  createProbe: createCanvasFontRenderProbe,
  later: afterPaint,
});
