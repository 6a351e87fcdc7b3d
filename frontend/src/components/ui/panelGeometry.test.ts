import { describe, expect, it, vi } from 'vitest';
import { registerDialogEscape } from './dialogEscapeStack';
import {
  PANEL_PRESETS,
  clampContextMenuPosition,
  clampPanelRect,
  estimateContextMenuSize,
  initialPanelPlacement,
  parseStoredPanelState,
  reconcilePanelWithViewport,
  resizePanel,
  scalePanelLimits,
  serialisePanelState,
  type Viewport,
} from './panelGeometry';

const vp = (width: number, height = 800): Viewport => ({ width, height, offsetX: 0, offsetY: 0 });
const compact = scalePanelLimits(PANEL_PRESETS.compactDialog, 1);

describe('panel clamping and placement', () => {
  it('opens centred when saved at 1920 px and restored at 1280 px', () => {
    const saved = { position: { x: 1400, y: 100 }, size: { width: 400, height: 300 } };
    const raw = serialisePanelState(saved, vp(1920, 1080), false, 4, undefined, null);
    const p = initialPanelPlacement({ viewport: vp(1280), limits: compact, stored: parseStoredPanelState(raw, 4), autoHeight: false });
    expect(p.size).toEqual({ width: 400, height: 300 });
    expect(p.position).toEqual({ x: 440, y: 250 });
    expect(p.centred).toBe(true);
  });

  it('keeps a moved panel where it was when the window did not change', () => {
    const raw = serialisePanelState({ position: { x: 40, y: 60 }, size: { width: 400, height: 300 } }, vp(1280), true, 4, undefined, null);
    const p = initialPanelPlacement({ viewport: vp(1280), limits: compact, stored: parseStoredPanelState(raw, 4), autoHeight: true });
    expect(p.position).toEqual({ x: 40, y: 60 });
    expect(p).toMatchObject({ centred: false, userMoved: true, heightMode: 'manual' });
  });

  it('pins a panel to the left margin at the largest size when the window is too narrow', () => {
    const limits = scalePanelLimits(PANEL_PRESETS.createProject, 1);
    expect(clampPanelRect({ position: { x: 100, y: 20 }, size: { width: 560, height: 400 } }, vp(300), limits)).toEqual({
      position: { x: 16, y: 20 },
      size: { width: 268, height: 400 },
    });
    // narrower than the 240 px floor: still pinned left
    expect(clampPanelRect({ position: { x: 50, y: 20 }, size: { width: 560, height: 400 } }, vp(200), limits).position.x).toBe(16);
  });

  it('ignores stored sizes of another layout revision and damaged values', () => {
    const raw = serialisePanelState({ position: { x: 10, y: 10 }, size: { width: 300, height: 200 } }, vp(1280), true, 3, undefined, null);
    expect(parseStoredPanelState(raw, 4)?.size).toBeNull();
    expect(parseStoredPanelState('{nope', 4)).toBeNull();
    expect(parseStoredPanelState('{"size":{"width":1,"height":1}}', 4)).toBeNull();
  });

  it('takes a phase size only from its own phase', () => {
    const first = serialisePanelState({ position: { x: 440, y: 250 }, size: { width: 420, height: 320 } }, vp(1280), true, 4, 'preview', null);
    const stored = parseStoredPanelState(first, 4);
    const inPhase = initialPanelPlacement({ viewport: vp(1280), limits: compact, stored, phaseKey: 'preview', autoHeight: true });
    const otherPhase = initialPanelPlacement({ viewport: vp(1280), limits: compact, stored, phaseKey: 'done', autoHeight: true, defaultSize: { width: 400, height: 200 } });
    expect(inPhase.size).toEqual({ width: 420, height: 320 });
    expect(otherPhase.size).toEqual({ width: 400, height: 200 });
    expect(otherPhase.heightMode).toBe('auto');
  });

  it('raises a maximum below the minimum and scales the preset', () => {
    expect(scalePanelLimits(PANEL_PRESETS.compactDialog, 1.5, { maxWidth: 100 })).toMatchObject({ minWidth: 420, maxWidth: 420, maxHeight: 1080 });
  });

  it('resizes from the west edge keeping the east edge, within the limits', () => {
    const start = { position: { x: 300, y: 100 }, size: { width: 400, height: 300 } };
    expect(resizePanel(start, 'w', -50, 0, vp(1280), compact)).toEqual({ position: { x: 250, y: 100 }, size: { width: 450, height: 300 } });
    expect(resizePanel(start, 'nw', 300, 250, vp(1280), compact)).toEqual({ position: { x: 420, y: 220 }, size: { width: 280, height: 180 } });
  });

  it('re-centres a centred panel and keeps a moved one after the window shrinks', () => {
    const base = { size: { width: 400, height: 300 }, heightMode: 'manual' as const, userSized: false };
    const centred = reconcilePanelWithViewport({ ...base, position: { x: 760, y: 390 }, centred: true, userMoved: false }, vp(1000, 700), compact);
    expect(centred.position).toEqual({ x: 300, y: 200 });
    const moved = reconcilePanelWithViewport({ ...base, position: { x: 20, y: 30 }, centred: false, userMoved: true }, vp(1000, 700), compact);
    expect(moved.position).toEqual({ x: 20, y: 30 });
  });

  it('places context menus beside the pointer and inside the window', () => {
    const size = estimateContextMenuSize(1);
    expect(size).toEqual({ width: 200, height: 72 });
    expect(clampContextMenuPosition({ x: 100, y: 100 }, size, vp(1280))).toEqual({ x: 102, y: 102 });
    expect(clampContextMenuPosition({ x: 1270, y: 790 }, estimateContextMenuSize(6), vp(1280))).toEqual({ x: 1072, y: 568 });
  });
});

describe('Escape stack', () => {
  const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));

  it('closes only the most recently opened dialog, and none while its guard refuses', () => {
    const lower = vi.fn();
    const upper = vi.fn();
    let busy = true;
    const offLower = registerDialogEscape({ close: lower });
    const offUpper = registerDialogEscape({ close: upper, canClose: () => !busy });
    escape();
    expect(upper).not.toHaveBeenCalled();
    expect(lower).not.toHaveBeenCalled();
    busy = false;
    escape();
    expect(upper).toHaveBeenCalledTimes(1);
    expect(lower).not.toHaveBeenCalled();
    offUpper();
    escape();
    expect(lower).toHaveBeenCalledTimes(1);
    offLower();
  });
});
