// A floating panel over a dimming scrim; a click on the scrim closes, and so
// does Escape while this is the top dialog. Closed over the transcript, it
// gives the transcript's caret the focus back.
import { useMemo, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useStore } from 'zustand';
import { appAppearanceStore } from '../../services/ui/appAppearance';
import { CspLayout } from '../CspLayout';
import { DraggableResizablePanel } from './DraggableResizablePanel';
import { useDialogEscapeClose } from './dialogEscapeStack';
import { useDialogFocusReturn } from './dialogFocusReturn';
import {
  PANEL_LAYOUT_REV,
  PANEL_PRESETS,
  scalePanelLimits,
  type PanelLimits,
  type PanelPosition,
  type PanelPresetId,
  type PanelSize,
  type Viewport,
} from './panelGeometry';

export interface FloatingPanelTemplateProps {
  id: string;
  title: ReactNode;
  preset: PanelPresetId;
  onClose: () => void;
  onOverlayClose?: () => void;
  onEscapeClose?: () => void;
  /** False while Escape, the scrim and the close button must not close (busy). */
  canClose?: () => boolean;
  limits?: Partial<PanelLimits>;
  /** Default size in CSS pixels before the display scale. */
  defaultSize?: PanelSize;
  defaultPosition?: PanelPosition;
  preferredPosition?: (size: PanelSize, viewport: Viewport) => PanelPosition;
  panelLayer?: number;
  autoHeight?: boolean;
  phaseKey?: string;
  layoutRev?: number;
  role?: 'dialog' | 'alertdialog';
  className?: string;
  ariaDescribedBy?: string;
  footer?: ReactNode;
  footerAlign?: 'start' | 'end' | 'between';
  children?: ReactNode;
  /** Render into the document body (above every stacking context of the workspace). */
  portal?: boolean;
}

export function FloatingPanelTemplate(props: FloatingPanelTemplateProps) {
  const preset = PANEL_PRESETS[props.preset];
  const scale = useStore(appAppearanceStore, (s) => s.uiScale);
  const limits = useMemo(() => scalePanelLimits(preset, scale, props.limits), [preset, scale, props.limits]);
  const defaultSize = useMemo(
    () =>
      props.defaultSize
        ? { width: Math.round(props.defaultSize.width * scale), height: Math.round(props.defaultSize.height * scale) }
        : undefined,
    [props.defaultSize, scale],
  );
  const layer = props.panelLayer ?? preset.panelLayer;
  const allowed = () => (props.canClose ? props.canClose() : true);
  const close = () => {
    if (allowed()) props.onClose();
  };
  const overlayClose = () => {
    if (allowed()) (props.onOverlayClose ?? props.onClose)();
  };
  useDialogEscapeClose(true, () => (props.onEscapeClose ?? props.onOverlayClose ?? props.onClose)(), allowed);
  useDialogFocusReturn();

  const content = (
    <>
      <CspLayout
        className="floating-panel-scrim"
        layout={{ zIndex: props.panelLayer ?? preset.scrimLayer }}
        aria-hidden="true"
        onClick={overlayClose}
      />
      <DraggableResizablePanel
        id={props.id}
        title={props.title}
        limits={limits}
        layer={layer}
        remembered={preset.remembered}
        layoutRev={props.layoutRev ?? PANEL_LAYOUT_REV}
        autoHeight={props.autoHeight ?? true}
        onClose={close}
        closeDisabled={props.canClose ? !props.canClose() : false}
        role={props.role ?? 'dialog'}
        {...(props.phaseKey !== undefined ? { phaseKey: props.phaseKey } : {})}
        {...(defaultSize ? { defaultSize } : {})}
        {...(props.defaultPosition ? { defaultPosition: props.defaultPosition } : {})}
        {...(props.preferredPosition ? { preferredPosition: props.preferredPosition } : {})}
        {...(props.className ? { className: props.className } : {})}
        {...(props.ariaDescribedBy ? { ariaDescribedBy: props.ariaDescribedBy } : {})}
        {...(props.footer ? { footer: props.footer } : {})}
        {...(props.footerAlign ? { footerAlign: props.footerAlign } : {})}
      >
        {props.children}
      </DraggableResizablePanel>
    </>
  );
  return props.portal === false ? content : createPortal(content, document.body);
}
