// A centred modal layer in the document body with optional backdrop and
// Escape handlers.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { CspLayout } from '../CspLayout';
import { useDialogEscapeClose } from './dialogEscapeStack';
import { useDialogFocusReturn } from './dialogFocusReturn';
import { DIALOG_LAYERS } from './panelGeometry';

export interface DialogOverlayProps {
  layer?: number;
  onBackdrop?: () => void;
  onEscape?: () => void;
  className?: string;
  children?: ReactNode;
}

export function DialogOverlay({ layer = DIALOG_LAYERS.overlay, onBackdrop, onEscape, className, children }: DialogOverlayProps) {
  useDialogEscapeClose(onEscape !== undefined, () => onEscape?.());
  useDialogFocusReturn();
  return createPortal(
    <CspLayout
      className={`dialog-overlay${className ? ` ${className}` : ''}`}
      layout={{ zIndex: layer }}
      onClick={(e) => {
        if (e.target === e.currentTarget) onBackdrop?.();
      }}
    >
      {children}
    </CspLayout>,
    document.body,
  );
}
