// The transcript font controls: the catalog of installed Chinese fonts
// (built on mount and on request) and the chosen family, weight and italic.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import {
  buildTranscriptFontOptions,
  createCanvasFontRenderProbe,
  type FontSetLike,
  type TranscriptFontCatalog,
} from '../services/editor/editorTranscriptFontCatalog';
import { DEFAULT_FONT_OPTIONS, type LocalFontRecord } from '../services/editor/editorTranscriptFontCatalogCore';
import { normalizeFontFamily, transcriptFontFamilyDisplayLabel } from '../services/editor/editorTranscriptFontLabels';
import {
  readStoredTranscriptFontFamily,
  setTranscriptFontFamily as storeFamily,
  setTranscriptFontItalic,
  setTranscriptFontWeight,
  transcriptFontStore,
  type TranscriptFontWeight,
} from '../services/editor/editorTranscriptFontRuntime';

export interface EditorTranscriptAppearance {
  fontOptions: string[];
  fontDisplayLabels: Record<string, string>;
  transcriptFontFamily: string;
  fontLoadBusy: boolean;
  transcriptFontWeight: TranscriptFontWeight;
  transcriptFontItalic: boolean;
  transcriptFontControlDisabled: boolean;
  setTranscriptFontFamily: (family: string) => void;
  setTranscriptFontWeight: (weight: TranscriptFontWeight) => void;
  setTranscriptFontItalic: (italic: boolean) => void;
  loadSystemFonts: () => Promise<void>;
  normalizeFontFamily: (raw: string) => string;
}

function initialCatalog(): TranscriptFontCatalog {
  const displayLabels: Record<string, string> = {};
  for (const f of DEFAULT_FONT_OPTIONS) displayLabels[f] = transcriptFontFamilyDisplayLabel(f);
  return { families: [...DEFAULT_FONT_OPTIONS], displayLabels };
}

function platformFonts(): FontSetLike | null {
  return typeof document !== 'undefined' && document.fonts ? (document.fonts as unknown as FontSetLike) : null;
}

function platformLocalFontQuery(): (() => Promise<readonly LocalFontRecord[]>) | null {
  const w = typeof window === 'undefined' ? null : (window as unknown as { queryLocalFonts?: () => Promise<readonly LocalFontRecord[]> });
  return w && typeof w.queryLocalFonts === 'function' ? () => w.queryLocalFonts!() : null;
}

/** `requireOpenFile`: the controls are off while no file is open (the editor's menu); the settings page passes false. */
export function useEditorTranscriptAppearance(busy: boolean, hasCurrentFile: boolean, requireOpenFile = true): EditorTranscriptAppearance {
  const font = useStore(transcriptFontStore);
  const [catalog, setCatalog] = useState<TranscriptFontCatalog>(initialCatalog);
  const [fontLoadBusy, setFontLoadBusy] = useState(true);
  const run = useRef(0);

  const loadSystemFonts = useCallback(async () => {
    run.current += 1;
    const ticket = run.current;
    setFontLoadBusy(true);
    try {
      const next = await buildTranscriptFontOptions({
        fonts: platformFonts(),
        queryLocalFonts: platformLocalFontQuery(),
        storedFamily: readStoredTranscriptFontFamily(),
        probe: createCanvasFontRenderProbe(),
      });
      if (ticket === run.current) setCatalog(next);
    } finally {
      if (ticket === run.current) setFontLoadBusy(false);
    }
  }, []);

  useEffect(() => {
    void loadSystemFonts();
    return () => {
      run.current += 1;
    };
  }, [loadSystemFonts]);

  // A chosen family stays in effect even when discovery misses it; only an empty one falls back.
  useEffect(() => {
    if (!fontLoadBusy && normalizeFontFamily(transcriptFontStore.getState().family) === '' && catalog.families[0]) {
      storeFamily(catalog.families[0]);
    }
  }, [fontLoadBusy, catalog]);

  return {
    fontOptions: catalog.families,
    fontDisplayLabels: catalog.displayLabels,
    transcriptFontFamily: font.family,
    fontLoadBusy,
    transcriptFontWeight: font.weight,
    transcriptFontItalic: font.italic,
    transcriptFontControlDisabled: busy || (requireOpenFile && !hasCurrentFile),
    setTranscriptFontFamily: storeFamily,
    setTranscriptFontWeight,
    setTranscriptFontItalic,
    loadSystemFonts,
    normalizeFontFamily,
  };
}
