// The editor's computed appearance (font, row metrics, gutter width) and the
// base chrome that removes CodeMirror's own gutter background and borders.
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import {
  computeTranscriptMetaGutterWidthPx,
  TRANSCRIPT_EDITOR_LINE_PADDING_LEFT,
  TRANSCRIPT_EDITOR_META_CONTENT_GAP,
  TRANSCRIPT_EDITOR_PLAY_SIZE,
  transcriptEditorRowMetrics,
  type TranscriptEditorRowMetrics,
} from './segmentLayout';

export interface TranscriptAppearance {
  fontPx: number;
  fontFamily: string;
  fontWeight: number;
  fontItalic: boolean;
  metaGutterWidthPx?: number;
}

// One theme per distinct appearance: each new theme adds its rules to the
// document's shared style element, which re-styles the whole page, so a file
// opened again with the same appearance must reuse the one it had.
const themes = new Map<string, Extension>();

export function buildTranscriptAppearanceTheme(a: TranscriptAppearance): Extension {
  const m = transcriptEditorRowMetrics(a.fontPx);
  const gutterPx = computeTranscriptMetaGutterWidthPx(a.metaGutterWidthPx);
  const key = [m.fontPx, gutterPx, a.fontFamily || 'inherit', a.fontWeight, a.fontItalic].join('|');
  let theme = themes.get(key);
  if (!theme) {
    theme = appearanceTheme(a, m, gutterPx);
    themes.set(key, theme);
  }
  return theme;
}

function appearanceTheme(a: TranscriptAppearance, m: TranscriptEditorRowMetrics, gutterPx: number): Extension {
  return EditorView.theme({
    '&': {
      fontSize: `${m.fontPx}px`,
      fontFamily: a.fontFamily || 'inherit',
      fontWeight: String(a.fontWeight),
      fontStyle: a.fontItalic ? 'italic' : 'normal',
      letterSpacing: '0.005em',
      '--cm-meta-gutter-width': `${gutterPx}px`,
      '--cm-stage-gutter-width': '6.75rem',
      '--cm-transcript-play-size': TRANSCRIPT_EDITOR_PLAY_SIZE,
      '--cm-transcript-line-pad': `${m.linePadPx}px`,
      '--cm-transcript-min-line-px': `${m.minRowPx}px`,
      '--cm-transcript-meta-content-gap': TRANSCRIPT_EDITOR_META_CONTENT_GAP,
    },
    // CodeMirror gives its scroller a monospaced face of its own.
    '.cm-scroller': { padding: '0.75rem 0.7rem 0.75rem 0.75rem', lineHeight: '1.72', fontFamily: a.fontFamily || 'inherit' },
    '.cm-content': { padding: '0.12rem 0 0.42rem 0', caretColor: 'var(--accent-action-strong)' },
    '.cm-line': {
      padding: `${m.linePadPx}px 0.4rem ${m.linePadPx}px ${TRANSCRIPT_EDITOR_LINE_PADDING_LEFT}`,
      minHeight: `${m.minRowPx}px`,
    },
    '.cm-gutter.cm-transcript-meta-gutter': { width: `${gutterPx}px`, minWidth: `${gutterPx}px` },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--accent-action-strong)' },
  });
}

export const transcriptGutterChromeBaseTheme = EditorView.baseTheme({
  '.cm-gutters': { backgroundColor: 'transparent', border: 'none' },
  '&light .cm-gutters': { backgroundColor: 'transparent', border: 'none' },
  '&dark .cm-gutters': { backgroundColor: 'transparent', border: 'none' },
});
