// A short confirmation: closing is refused while busy. It takes the keyboard
// when it opens (its confirm button, else 取消).
import { useId, useRef, type ReactNode } from 'react';
import { CompactFloatingDialog } from './CompactFloatingDialog';
import { CONFIRM_DIALOG_LAYOUT_REV, DIALOG_LAYERS } from './panelGeometry';
import { useDialogTakesKeyboard } from './dialogFocusReturn';

export interface CompactConfirmDialogProps {
  id: string;
  open: boolean;
  title: string;
  body: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  danger?: boolean;
  busy?: boolean;
  confirmDisabled?: boolean;
  layer?: number;
  defaultWidth?: number;
  fallbackHeight?: number;
  minWidth?: number;
  minHeight?: number;
  maxWidth?: number;
  onConfirm: () => void;
  onCancel: () => void;
}

export function CompactConfirmDialog(props: CompactConfirmDialogProps) {
  const bodyId = useId();
  const busy = props.busy === true;
  const canClose = () => !busy;
  const cancelRef = useRef<HTMLButtonElement | null>(null);
  const confirmRef = useRef<HTMLButtonElement | null>(null);
  useDialogTakesKeyboard(props.open, confirmRef, cancelRef);
  return (
    <CompactFloatingDialog
      id={props.id}
      open={props.open}
      title={props.title}
      role="alertdialog"
      fitKind="staticFit"
      layoutRev={CONFIRM_DIALOG_LAYOUT_REV}
      layer={props.layer ?? DIALOG_LAYERS.modal}
      {...(props.defaultWidth !== undefined ? { defaultWidth: props.defaultWidth } : {})}
      {...(props.fallbackHeight !== undefined ? { fallbackHeight: props.fallbackHeight } : {})}
      {...(props.minWidth !== undefined ? { minWidth: props.minWidth } : {})}
      {...(props.minHeight !== undefined ? { minHeight: props.minHeight } : {})}
      {...(props.maxWidth !== undefined ? { maxWidth: props.maxWidth } : {})}
      onClose={props.onCancel}
      canClose={canClose}
      ariaDescribedBy={bodyId}
      footer={
        <>
          <button ref={cancelRef} type="button" className="btn" title={`${props.cancelLabel ?? '取消'} (Esc)`} disabled={busy} onClick={props.onCancel}>
            {props.cancelLabel ?? '取消'}
          </button>
          <button
            ref={confirmRef}
            type="button"
            className={props.danger ? 'btn btn--danger' : 'btn btn--primary'}
            disabled={busy || props.confirmDisabled === true}
            onClick={props.onConfirm}
          >
            {props.confirmLabel}
          </button>
        </>
      }
    >
      <div className="dialog-body" id={bodyId}>
        {props.body}
      </div>
    </CompactFloatingDialog>
  );
}
