// The ready-made dialog shell: a compact floating panel in the document body
// with a scrolling body and an optional footer.
import type { ReactNode } from 'react';
import { FloatingPanelTemplate } from './FloatingPanelTemplate';
import { DIALOG_LAYERS } from './panelGeometry';

export type DialogFitKind = 'autoFit' | 'staticFit' | 'fill';

export interface CompactFloatingDialogProps {
  id: string;
  title: ReactNode;
  open: boolean;
  onClose: () => void;
  onOverlayClose?: () => void;
  canClose?: () => boolean;
  /** Initial height; with automatic height only a placeholder. */
  fallbackHeight?: number;
  defaultWidth?: number;
  minWidth?: number;
  minHeight?: number;
  maxWidth?: number;
  maxHeight?: number;
  fitKind?: DialogFitKind;
  footer?: ReactNode;
  footerAlign?: 'start' | 'end' | 'between';
  role?: 'dialog' | 'alertdialog';
  /** The findReplace preset (layer 110) in place of the compact one. */
  findReplacePreset?: boolean;
  layer?: number;
  layoutRev?: number;
  longPreview?: boolean;
  className?: string;
  ariaDescribedBy?: string;
  children?: ReactNode;
}

export function CompactFloatingDialog(props: CompactFloatingDialogProps) {
  if (!props.open) return null;
  const fit = props.fitKind ?? 'staticFit';
  const autoHeight = fit !== 'fill';
  const layer = props.layer ?? (props.findReplacePreset ? DIALOG_LAYERS.modal : DIALOG_LAYERS.modal);
  return (
    <FloatingPanelTemplate
      id={props.id}
      title={props.title}
      preset={props.findReplacePreset ? 'findReplace' : 'compactDialog'}
      onClose={props.onClose}
      {...(props.onOverlayClose ? { onOverlayClose: props.onOverlayClose } : {})}
      {...(props.canClose ? { canClose: props.canClose } : {})}
      limits={{
        margin: 24,
        minWidth: props.minWidth ?? 280,
        minHeight: props.minHeight ?? 180,
        maxWidth: props.maxWidth ?? 560,
        maxHeight: props.maxHeight ?? 720,
      }}
      defaultSize={{ width: props.defaultWidth ?? 400, height: props.fallbackHeight ?? 240 }}
      autoHeight={autoHeight}
      panelLayer={layer}
      role={props.role ?? 'dialog'}
      className={`compact-dialog compact-dialog--${fit}${props.longPreview ? ' compact-dialog--long' : ''}${props.className ? ` ${props.className}` : ''}`}
      {...(props.layoutRev !== undefined ? { layoutRev: props.layoutRev } : {})}
      {...(props.ariaDescribedBy ? { ariaDescribedBy: props.ariaDescribedBy } : {})}
      {...(props.footer ? { footer: props.footer } : {})}
      {...(props.footerAlign ? { footerAlign: props.footerAlign } : {})}
    >
      {props.children}
    </FloatingPanelTemplate>
  );
}
