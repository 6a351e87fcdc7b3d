// Bounds of the editor's floating preview panels (correction rules, stage B):
// sized to the viewport with a 16 px margin, never below a usable width.
export const EDITOR_PREVIEW_PANEL_MARGIN_PX = 16;
export const EDITOR_PREVIEW_PANEL_LIST_PADDING_CLASS = 'px-3 pt-1 pb-3';

export interface EditorPreviewPanelBounds {
  margin: number;
  maxWidth: number;
  maxHeight: number;
  minWidth: number;
  defaultWidth: number;
  fallbackHeight: number;
}

export function resolveEditorPreviewPanelBounds(viewportWidth: number, viewportHeight: number): EditorPreviewPanelBounds {
  const maxWidth = Math.min(860, Math.max(480, viewportWidth - 32));
  const maxHeight = Math.min(840, Math.max(360, viewportHeight - 32));
  return {
    margin: EDITOR_PREVIEW_PANEL_MARGIN_PX,
    maxWidth,
    maxHeight,
    minWidth: Math.min(480, maxWidth),
    defaultWidth: Math.min(600, maxWidth),
    fallbackHeight: Math.min(420, maxHeight),
  };
}
