// Geometry of floating panels: presets, clamping into the visible area,
// the initial placement from the remembered state, drag and resize, and the
// layout written for the panel element. Pure functions; the component owns
// the state and the pointer.
import { clamp } from '../../utils/clamp';
import { roundSec3 } from '../../utils/mediaSeconds';
export interface Viewport {
  width: number;
  height: number;
  offsetX: number;
  offsetY: number;
}

export interface PanelPosition {
  x: number;
  y: number;
}

export interface PanelSize {
  width: number;
  height: number;
}

export interface PanelLimits {
  margin: number;
  minWidth: number;
  minHeight: number;
  maxWidth: number;
  maxHeight: number;
}

export type PanelPresetId = 'createProject' | 'environment' | 'compactDialog' | 'findReplace';

export interface PanelPreset extends PanelLimits {
  remembered: boolean;
  scrimLayer: number;
  panelLayer: number;
}

export const PANEL_PRESETS: Readonly<Record<PanelPresetId, PanelPreset>> = {
  createProject: { margin: 24, minWidth: 360, minHeight: 360, maxWidth: 560, maxHeight: 560, remembered: true, scrimLayer: 50, panelLayer: 50 },
  environment: { margin: 24, minWidth: 360, minHeight: 280, maxWidth: 920, maxHeight: 700, remembered: true, scrimLayer: 100, panelLayer: 110 },
  compactDialog: { margin: 24, minWidth: 280, minHeight: 180, maxWidth: 560, maxHeight: 720, remembered: true, scrimLayer: 40, panelLayer: 50 },
  findReplace: { margin: 16, minWidth: 320, minHeight: 280, maxWidth: 640, maxHeight: 720, remembered: true, scrimLayer: 100, panelLayer: 110 },
};

/** Overlay layers of modal dialogs. */
export const DIALOG_LAYERS = { overlay: 100, modal: 110, gate: 120 } as const;

export const PANEL_CLAMP_MARGIN = 16;
export const PANEL_LAYOUT_REV = 4;
export const CONFIRM_DIALOG_LAYOUT_REV = 2;
/** Within this distance of the centred position in both axes a panel counts as centred. */
export const PANEL_CENTRE_TOLERANCE = 48;
const LARGEST_FLOOR: PanelSize = { width: 240, height: 180 };
const HEIGHT_CAP_FLOOR = 120;

/** The preset's sizes at the display scale (rounded); a minimum above the maximum raises the maximum. */
export function scalePanelLimits(limits: PanelLimits, scale: number, overrides: Partial<PanelLimits> = {}): PanelLimits {
  const merged = { ...limits, ...overrides };
  const s = (v: number) => Math.round(v * scale);
  const minWidth = s(merged.minWidth);
  const minHeight = s(merged.minHeight);
  return {
    margin: merged.margin,
    minWidth,
    minHeight,
    maxWidth: Math.max(minWidth, s(merged.maxWidth)),
    maxHeight: Math.max(minHeight, s(merged.maxHeight)),
  };
}

export interface PanelRect {
  position: PanelPosition;
  size: PanelSize;
}

/** Keeps a panel inside the viewport (16 px margin); the top-left limit wins when it does not fit. */
export function clampPanelRect(rect: PanelRect, viewport: Viewport, limits: PanelLimits): PanelRect {
  const m = PANEL_CLAMP_MARGIN;
  const largestW = Math.min(Math.max(LARGEST_FLOOR.width, viewport.width - 2 * m), limits.maxWidth);
  const largestH = Math.min(Math.max(LARGEST_FLOOR.height, viewport.height - 2 * m), limits.maxHeight);
  const minW = Math.min(limits.minWidth, largestW);
  const minH = Math.min(limits.minHeight, largestH);
  const width = Math.min(Math.max(rect.size.width, minW), largestW);
  const height = Math.min(Math.max(rect.size.height, minH), largestH);
  const minX = viewport.offsetX + m;
  const minY = viewport.offsetY + m;
  const maxX = viewport.offsetX + viewport.width - m - width;
  const maxY = viewport.offsetY + viewport.height - m - height;
  return {
    position: { x: Math.max(minX, Math.min(rect.position.x, maxX)), y: Math.max(minY, Math.min(rect.position.y, maxY)) },
    size: { width, height },
  };
}

export function centredPosition(size: PanelSize, viewport: Viewport): PanelPosition {
  return {
    x: Math.round(viewport.offsetX + (viewport.width - size.width) / 2),
    y: Math.round(viewport.offsetY + (viewport.height - size.height) / 2),
  };
}

export function isCentred(rect: PanelRect, viewport: Viewport): boolean {
  const c = centredPosition(rect.size, viewport);
  return (
    Math.abs(rect.position.x - c.x) < PANEL_CENTRE_TOLERANCE && Math.abs(rect.position.y - c.y) < PANEL_CENTRE_TOLERANCE
  );
}

/** The preset's maximum (or the caller's default), limited to the viewport minus the margins, not below the minimum. */
export function defaultPanelSize(limits: PanelLimits, viewport: Viewport, defaultSize?: PanelSize): PanelSize {
  const want = defaultSize ?? { width: limits.maxWidth, height: limits.maxHeight };
  const roomW = viewport.width - 2 * limits.margin;
  const roomH = viewport.height - 2 * limits.margin;
  return {
    width: Math.max(limits.minWidth, Math.min(want.width, roomW)),
    height: Math.max(limits.minHeight, Math.min(want.height, roomH)),
  };
}

export interface StoredPanelState {
  position: PanelPosition;
  size: PanelSize | null;
  viewport: { width: number; height: number } | null;
  userSized: boolean;
  layoutRev: number | null;
  phases: Record<string, { size: PanelSize; userSized: boolean }>;
}

function isNum(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function readSize(v: unknown): PanelSize | null {
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  return isNum(r.width) && isNum(r.height) && r.width > 0 && r.height > 0 ? { width: r.width, height: r.height } : null;
}

/** The remembered state, or null when missing or damaged; another layout revision drops the sizes. */
export function parseStoredPanelState(raw: string | null, layoutRev: number): StoredPanelState | null {
  if (raw === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  const pos = r.position as Record<string, unknown> | undefined;
  if (!pos || !isNum(pos.x) || !isNum(pos.y)) return null;
  const rev = isNum(r.layoutRev) ? r.layoutRev : null;
  const sameRev = rev === layoutRev;
  const vp = readSize(r.viewport);
  const phases: StoredPanelState['phases'] = {};
  if (sameRev && typeof r.phases === 'object' && r.phases !== null) {
    for (const [k, p] of Object.entries(r.phases as Record<string, unknown>)) {
      const size = readSize((p as Record<string, unknown> | null)?.size);
      if (size) phases[k] = { size, userSized: (p as Record<string, unknown>).userSized === true };
    }
  }
  return {
    position: { x: pos.x, y: pos.y },
    size: sameRev ? readSize(r.size) : null,
    viewport: vp,
    userSized: sameRev && r.userSized === true,
    layoutRev: rev,
    phases,
  };
}

export function serialisePanelState(
  rect: PanelRect,
  viewport: Viewport,
  userSized: boolean,
  layoutRev: number,
  phaseKey: string | undefined,
  previous: StoredPanelState | null,
): string {
  const phases = { ...(previous?.layoutRev === layoutRev ? previous.phases : {}) };
  if (phaseKey !== undefined) phases[phaseKey] = { size: rect.size, userSized };
  return JSON.stringify({
    position: rect.position,
    size: rect.size,
    viewport: { width: viewport.width, height: viewport.height },
    userSized,
    layoutRev,
    phases,
  });
}

export interface PanelPlacement extends PanelRect {
  centred: boolean;
  heightMode: 'auto' | 'manual';
  userSized: boolean;
  userMoved: boolean;
}

export interface InitialPlacementInput {
  viewport: Viewport;
  limits: PanelLimits;
  stored: StoredPanelState | null;
  defaultSize?: PanelSize;
  defaultPosition?: PanelPosition;
  preferredPosition?: (size: PanelSize, viewport: Viewport) => PanelPosition;
  phaseKey?: string;
  autoHeight: boolean;
}

export function initialPanelPlacement(input: InitialPlacementInput): PanelPlacement {
  const { viewport, limits, stored } = input;
  const fallbackSize = defaultPanelSize(limits, viewport, input.defaultSize);
  let size = fallbackSize;
  let userSized = false;
  if (stored) {
    if (input.phaseKey !== undefined) {
      const phase = stored.phases[input.phaseKey];
      if (phase) {
        size = phase.size;
        userSized = phase.userSized;
      }
    } else if (stored.size) {
      size = stored.size;
      userSized = stored.userSized;
    }
  }
  const centred = (s: PanelSize) => centredPosition(s, viewport);
  let position: PanelPosition;
  let userMoved = false;
  if (!stored) {
    position = input.defaultPosition ?? (input.preferredPosition ? input.preferredPosition(size, viewport) : centred(size));
  } else {
    const movedViewport = stored.viewport
      ? Math.abs(stored.viewport.width - viewport.width) >= PANEL_CENTRE_TOLERANCE ||
        Math.abs(stored.viewport.height - viewport.height) >= PANEL_CENTRE_TOLERANCE
      : Math.abs(stored.position.x - centred(size).x) >= PANEL_CENTRE_TOLERANCE;
    const storedRect = { position: stored.position, size };
    const storedViewport = stored.viewport ? { ...viewport, ...stored.viewport } : viewport;
    if (movedViewport) {
      position = input.preferredPosition ? input.preferredPosition(size, viewport) : centred(size);
    } else if (input.preferredPosition && isCentred(storedRect, storedViewport)) {
      position = input.preferredPosition(size, viewport);
    } else {
      position = stored.position;
      userMoved = !isCentred(storedRect, storedViewport);
    }
  }
  const clamped = clampPanelRect({ position, size }, viewport, limits);
  return {
    ...clamped,
    centred: isCentred(clamped, viewport),
    heightMode: input.autoHeight && !userSized ? 'auto' : 'manual',
    userSized,
    userMoved,
  };
}

export type ResizeHandle = 'n' | 's' | 'w' | 'e' | 'nw' | 'ne' | 'sw' | 'se';
export const RESIZE_HANDLES: readonly ResizeHandle[] = ['n', 's', 'w', 'e', 'nw', 'ne', 'sw', 'se'];

/** A drag of the title bar: start position plus the pointer delta, clamped. */
export function movePanel(start: PanelRect, dx: number, dy: number, viewport: Viewport, limits: PanelLimits): PanelRect {
  return clampPanelRect({ position: { x: start.position.x + dx, y: start.position.y + dy }, size: start.size }, viewport, limits);
}

/** A drag of a resize handle from the rendered rectangle `start`. */
export function resizePanel(
  start: PanelRect,
  handle: ResizeHandle,
  dx: number,
  dy: number,
  viewport: Viewport,
  limits: PanelLimits,
): PanelRect {
  let { x, y } = start.position;
  let { width, height } = start.size;
  const clampW = (w: number) => clamp(w, limits.minWidth, limits.maxWidth);
  const clampH = (h: number) => Math.max(h, limits.minHeight);
  if (handle.includes('e')) width = clampW(start.size.width + dx);
  if (handle.includes('w')) {
    width = clampW(start.size.width - dx);
    x = start.position.x + (start.size.width - width);
  }
  if (handle.includes('s')) height = clampH(start.size.height + dy);
  if (handle.includes('n')) {
    height = clampH(start.size.height - dy);
    y = start.position.y + (start.size.height - height);
  }
  return clampPanelRect({ position: { x, y }, size: { width, height } }, viewport, limits);
}

export function handleChangesHeight(handle: ResizeHandle): boolean {
  return handle.includes('n') || handle.includes('s');
}

/** After the window changed: centred panels re-centre, anchored ones re-anchor, moved ones stay; then clamp. */
export function reconcilePanelWithViewport(
  p: PanelPlacement,
  viewport: Viewport,
  limits: PanelLimits,
  preferredPosition?: (size: PanelSize, viewport: Viewport) => PanelPosition,
): PanelPlacement {
  let position = p.position;
  if (p.centred) position = centredPosition(p.size, viewport);
  else if (preferredPosition && !p.userMoved) position = preferredPosition(p.size, viewport);
  const clamped = clampPanelRect({ position, size: p.size }, viewport, limits);
  return { ...p, ...clamped };
}

/** The room a panel's height may take: the viewport minus the margins, or below a moved panel's top. */
export function panelHeightCap(p: PanelPlacement, viewport: Viewport, limits: PanelLimits): number {
  const m = PANEL_CLAMP_MARGIN;
  const room = p.centred
    ? viewport.height - 2 * m
    : viewport.offsetY + viewport.height - m - p.position.y;
  return Math.min(Math.max(HEIGHT_CAP_FLOOR, room), limits.maxHeight);
}

/** Declarations for the panel element (position fixed). */
export function panelLayoutDeclarations(
  p: PanelPlacement,
  viewport: Viewport,
  limits: PanelLimits,
): Record<string, string | number | null> {
  const cap = panelHeightCap(p, viewport, limits);
  const left = p.centred ? Math.round(viewport.offsetX + viewport.width / 2 - p.size.width / 2) : p.position.x;
  if (p.heightMode === 'auto') {
    return {
      left,
      top: p.centred ? '50%' : p.position.y,
      transform: p.centred ? 'translateY(-50%)' : null,
      width: p.size.width,
      height: 'auto',
      maxHeight: cap,
    };
  }
  const top = p.centred ? Math.round(viewport.offsetY + viewport.height / 2 - p.size.height / 2) : p.position.y;
  return { left, top, transform: null, width: p.size.width, height: Math.min(p.size.height, cap), maxHeight: cap };
}

/** The visible area of the window, rounded down. */
export function readViewport(): Viewport {
  const vv = typeof window !== 'undefined' ? window.visualViewport : null;
  if (vv) {
    return {
      width: Math.floor(vv.width),
      height: Math.floor(vv.height),
      offsetX: Math.floor(vv.offsetLeft),
      offsetY: Math.floor(vv.offsetTop),
    };
  }
  return {
    width: Math.floor(typeof window !== 'undefined' ? window.innerWidth : 1280),
    height: Math.floor(typeof window !== 'undefined' ? window.innerHeight : 800),
    offsetX: 0,
    offsetY: 0,
  };
}

/** Context menus: the pointer plus 2 px, kept at least 8 px inside the visible area. */
export function clampContextMenuPosition(
  pointer: { x: number; y: number },
  menu: { width: number; height: number },
  viewport: Viewport,
): { x: number; y: number } {
  const m = 8;
  const maxX = viewport.offsetX + viewport.width - m - menu.width;
  const maxY = viewport.offsetY + viewport.height - m - menu.height;
  return {
    x: Math.max(viewport.offsetX + m, Math.min(pointer.x + 2, maxX)),
    y: Math.max(viewport.offsetY + m, Math.min(pointer.y + 2, maxY)),
  };
}

export function estimateContextMenuSize(itemCount: number): { width: number; height: number } {
  return { width: 200, height: Math.max(72, itemCount * 36 + 8) };
}

/** Seconds of a hover-reveal slide for an overflow in px. */
export function hoverRevealDurationSec(overflowPx: number): number {
  return Math.min(8, Math.max(1.2, overflowPx / 52));
}

interface TimedSegment {
  start_sec: number;
  end_sec: number;
  low_confidence?: boolean;
}

/** Equal signatures mean the waveform needs no redraw. */
export function waveformBoundsSignature(segments: readonly TimedSegment[]): string {
  return segments
    .map((s) => `${roundSec3(s.start_sec)}\t${roundSec3(s.end_sec)}\t${s.low_confidence ? 1 : 0}`)
    .join('|');
}

/** Equal signatures mean the lanes need no recomputation. */
export function laneBoundsSignature(segments: readonly TimedSegment[]): string {
  return segments.map((s) => `${roundSec3(s.start_sec)}\t${roundSec3(s.end_sec)}`).join('|');
}

/**
 * Preview panels opened from the segment tool bar: centred horizontally with
 * their top 8 px below the editor's work bar, inside the window; centred when
 * there is no work bar.
 */
export function editorAnchoredPanelPosition(size: PanelSize, viewport: Viewport): PanelPosition {
  const bar = typeof document !== 'undefined' ? document.querySelector('.editor-workbench-toolbar') : null;
  const centred = centredPosition(size, viewport);
  if (!bar) return centred;
  const top = Math.round(bar.getBoundingClientRect().bottom + 8);
  const maxY = viewport.offsetY + viewport.height - PANEL_CLAMP_MARGIN - size.height;
  return { x: centred.x, y: Math.max(viewport.offsetY + PANEL_CLAMP_MARGIN, Math.min(top, maxY)) };
}
