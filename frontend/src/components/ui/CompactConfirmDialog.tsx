// A short confirmation: closing is refused while busy.
import { useId, type ReactNode } from 'react';
import { CompactFloatingDialog } from './CompactFloatingDialog';
import { CONFIRM_DIALOG_LAYOUT_REV, DIALOG_LAYERS } from './panelGeometry';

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
  onConfirm: () => void;
  onCancel: () => void;
}

export function CompactConfirmDialog(props: CompactConfirmDialogProps) {
  const bodyId = useId();
  const busy = props.busy === true;
  const canClose = () => !busy;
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
      onClose={props.onCancel}
      canClose={canClose}
      ariaDescribedBy={bodyId}
      footer={
        <>
          <button type="button" className="btn" title={`${props.cancelLabel ?? '取消'} (Esc)`} disabled={busy} onClick={props.onCancel}>
            {props.cancelLabel ?? '取消'}
          </button>
          <button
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
