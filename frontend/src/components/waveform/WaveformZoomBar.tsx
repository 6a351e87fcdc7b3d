// The zoom bar at the right of the workbench toolbar: overview switch, fit
// segment, fit all, zoom out, zoom in, reset; a compact form folds the
// modes into a menu.
import { IconArrowsHorizontal, IconFocusCentered, IconLayoutBottombar, IconRestore, IconZoomIn, IconZoomOut } from '@tabler/icons-react';
import { useEffect, useRef, useState } from 'react';
import {
  computeZoomInPxPerSec,
  computeZoomOutPxPerSec,
  isFitAllTimelineFilledInViewport,
  isPxPerSecBelowSliderMin,
  resolveZoomBarRange,
  type WaveformZoomLayoutIntent,
} from '../../services/waveform/pxPerSecFit';
import { FIT_SELECTION_VIEWPORT_RATIO } from '../../services/waveform/pxPerSecConstants';

export interface WaveformZoomBarProps {
  disabled: boolean;
  isReady: boolean;
  minimapEnabled: boolean;
  onToggleMinimap?: () => void;
  pxPerSec: number;
  layoutIntent: WaveformZoomLayoutIntent;
  viewportWidthPx: number;
  durationSec: number;
  selectedStartSec?: number;
  selectedEndSec?: number;
  onFitSelection(): void;
  onFitAll(): void;
  onResetDefaultZoom(): void;
  onPxPerSecChange(px: number): void;
  compactLayout?: boolean;
}

export function computeWaveformZoomBarUiState(p: Pick<WaveformZoomBarProps, 'pxPerSec' | 'layoutIntent' | 'viewportWidthPx' | 'durationSec'>) {
  const range = resolveZoomBarRange(p.viewportWidthPx, p.durationSec);
  const activeMode = p.layoutIntent === 'manual' ? null : p.layoutIntent;
  const below = isPxPerSecBelowSliderMin(p.pxPerSec, range.minPxPerSec);
  const atMin = below ? false : Math.abs(p.pxPerSec - range.minPxPerSec) < 0.001 || isFitAllTimelineFilledInViewport(p.viewportWidthPx, p.durationSec, p.pxPerSec);
  return {
    range,
    activeMode,
    atFitAllZoom: activeMode === 'fit-all',
    atFitSelectionZoom: activeMode === 'fit-selection',
    atDefaultZoom: activeMode === 'default',
    belowManualSliderRange: below,
    atMinZoom: atMin,
    atMaxZoom: p.pxPerSec >= range.maxPxPerSec - 0.001,
  };
}

const pct = `${Math.round(FIT_SELECTION_VIEWPORT_RATIO * 100)}%`;

export function WaveformZoomBar(p: WaveformZoomBarProps) {
  const off = p.disabled || !p.isReady;
  const ui = computeWaveformZoomBarUiState(p);
  const hasSelection = Number.isFinite(p.selectedStartSec) && Number.isFinite(p.selectedEndSec);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!menuOpen) return;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== 'Escape') return;
      if (e instanceof PointerEvent && menuRef.current?.contains(e.target as Node)) return;
      setMenuOpen(false);
    };
    window.addEventListener('pointerdown', close, true);
    window.addEventListener('keydown', close, true);
    return () => {
      window.removeEventListener('pointerdown', close, true);
      window.removeEventListener('keydown', close, true);
    };
  }, [menuOpen]);

  const titles = {
    minimap: p.minimapEnabled ? '关闭波形总览条' : '显示波形总览条',
    fitSelection: !hasSelection
      ? '请先在语段列表或波形上选中一条语段'
      : ui.atFitSelectionZoom
        ? `语段适配（已激活）：选中语段约占视口 ${pct} 宽，并已滚入可见区域`
        : `语段适配：将选中语段缩放到约占视口 ${pct} 宽，并滚入可见区域`,
    fitAll: ui.atFitAllZoom ? '整段可见（已激活）：整段音频时间轴已贴满视口宽度' : '整段可见：缩小至整段音频贴满视口宽度（本文件最宽可见）',
    zoomOut: ui.atMinZoom ? '已为本文件最宽可见（整段贴满视口）' : '缩小一级',
    zoomIn: ui.atMaxZoom ? '已为本文件最大缩放' : '放大一级',
    reset: ui.atDefaultZoom ? '默认比例（已激活）：当前为本文件编辑默认缩放（标签约 100%）' : '默认比例：恢复本文件编辑默认（几何中点；±5 步可达最宽/最大）',
  };
  const step = (dir: 'in' | 'out') => {
    const next = dir === 'in' ? computeZoomInPxPerSec(p.pxPerSec, ui.range) : computeZoomOutPxPerSec(p.pxPerSec, ui.range);
    if (Math.abs(next - p.pxPerSec) >= 0.001) p.onPxPerSecChange(next);
  };
  const zoomButtons = (
    <>
      <button type="button" className="icon-button" aria-label="缩小" title={titles.zoomOut} disabled={off || ui.atMinZoom} onClick={() => step('out')}>
        <IconZoomOut size={16} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label="放大" title={titles.zoomIn} disabled={off || ui.atMaxZoom} onClick={() => step('in')}>
        <IconZoomIn size={16} aria-hidden />
      </button>
    </>
  );

  if (p.compactLayout) {
    const engaged = p.minimapEnabled || ui.activeMode !== null;
    const item = (label: string, title: string, enabled: boolean, pressed: boolean, act: () => void) => (
      <button type="button" role="menuitem" className="menu-item" title={title} disabled={!enabled} aria-pressed={pressed} onClick={() => { setMenuOpen(false); act(); }}>
        {label}
      </button>
    );
    return (
      <div className="waveform-zoom-bar" role="toolbar" aria-label="波形时间轴缩放" ref={menuRef}>
        <button type="button" className={`btn btn--small${engaged ? ' is-engaged' : ''}`} aria-label="缩放菜单" aria-haspopup="menu" aria-expanded={menuOpen} onClick={() => setMenuOpen((o) => !o)}>
          缩放
        </button>
        {menuOpen ? (
          <div className="menu waveform-zoom-bar__menu" role="menu">
            {p.onToggleMinimap ? item(p.minimapEnabled ? '关闭波形总览' : '波形总览', titles.minimap, !off, p.minimapEnabled, p.onToggleMinimap) : null}
            {item('适配语段', titles.fitSelection, !off && hasSelection, ui.atFitSelectionZoom, p.onFitSelection)}
            {item('整段可见', titles.fitAll, !off, ui.atFitAllZoom, p.onFitAll)}
            {item('重置缩放', titles.reset, !off, ui.atDefaultZoom, p.onResetDefaultZoom)}
          </div>
        ) : null}
        <span className="waveform-zoom-bar__sep" aria-hidden />
        {zoomButtons}
      </div>
    );
  }

  return (
    <div className="waveform-zoom-bar" role="toolbar" aria-label="波形时间轴缩放">
      {p.onToggleMinimap ? (
        <button type="button" role="switch" className={`icon-button${p.minimapEnabled ? ' is-active' : ''}`} aria-label="波形总览" aria-checked={p.minimapEnabled} title={titles.minimap} disabled={off} onClick={p.onToggleMinimap}>
          <IconLayoutBottombar size={16} aria-hidden />
        </button>
      ) : null}
      <button type="button" className={`icon-button${ui.atFitSelectionZoom ? ' is-active' : ''}`} aria-label="适配语段" aria-pressed={ui.atFitSelectionZoom} title={titles.fitSelection} disabled={off || !hasSelection} onClick={p.onFitSelection}>
        <IconFocusCentered size={16} aria-hidden />
      </button>
      <button type="button" className={`icon-button${ui.atFitAllZoom ? ' is-active' : ''}`} aria-label="整段可见" aria-pressed={ui.atFitAllZoom} title={titles.fitAll} disabled={off} onClick={p.onFitAll}>
        <IconArrowsHorizontal size={16} aria-hidden />
      </button>
      <span className="waveform-zoom-bar__sep" aria-hidden />
      {zoomButtons}
      <button type="button" className={`icon-button${ui.atDefaultZoom ? ' is-active' : ''}`} aria-label="重置缩放" aria-pressed={ui.atDefaultZoom} title={titles.reset} disabled={off} onClick={p.onResetDefaultZoom}>
        <IconRestore size={16} aria-hidden />
      </button>
    </div>
  );
}
