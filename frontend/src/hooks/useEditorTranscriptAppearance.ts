// The transcript font controls: the catalog of installed Chinese fonts
// (shared, built once per page life, again on request) and the chosen
// family, weight and italic.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { normalizeFontFamily } from '../services/editor/editorTranscriptFontLabels';
import {
  setTranscriptFontFamily as storeFamily,
  setTranscriptFontItalic,
  setTranscriptFontWeight,
  transcriptFontStore,
  type TranscriptFontWeight,
} from '../services/editor/editorTranscriptFontRuntime';
import { transcriptFontCatalog } from '../stores/transcriptFontCatalogStore';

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

/** `requireOpenFile`: the controls are off while no file is open (the editor's menu); the settings page passes false. */
export function useEditorTranscriptAppearance(busy: boolean, hasCurrentFile: boolean, requireOpenFile = true): EditorTranscriptAppearance {
  const font = useStore(transcriptFontStore);
  const catalog = useStore(transcriptFontCatalog.store, (s) => s.catalog);
  const fontLoadBusy = useStore(transcriptFontCatalog.store, (s) => s.busy);

  useEffect(() => transcriptFontCatalog.ensure(), []);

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
    loadSystemFonts: transcriptFontCatalog.refresh,
    normalizeFontFamily,
  };
}
