// The waveform's colours from the theme's variables; expressions such as
// color-mix() are resolved through a hidden probe element.

// One hidden probe element per page, made on first use.
let probe: HTMLElement | null = null;

function resolveColor(expr: string, fallback: string): string {
  const text = expr.trim();
  if (!text) return fallback;
  if (!/color-mix\(|var\(/.test(text)) return text;
  if (typeof document === 'undefined') return fallback;
  if (!probe || !probe.isConnected) {
    probe = document.createElement('span');
    probe.className = 'waveform-color-probe';
    probe.setAttribute('aria-hidden', 'true');
    document.body.appendChild(probe);
  }
  probe.style.backgroundColor = '';
  probe.style.backgroundColor = text;
  const out = getComputedStyle(probe).backgroundColor;
  if (!out || out === 'transparent' || out === 'rgba(0, 0, 0, 0)') return fallback;
  return out;
}

function readVar(name: string, fallback: string): string {
  if (typeof document === 'undefined') return fallback;
  return resolveColor(getComputedStyle(document.documentElement).getPropertyValue(name), fallback);
}

export interface WaveformSurferPalette {
  waveColor: string;
  progressColor: string;
  cursorColor: string;
}

// The palette follows the root's theme attributes and inline style; while
// they stay the same, the last reading holds (reading computed styles right
// after the editor mounts would force a style pass of its own).
let surface: { key: string; palette: WaveformSurferPalette } | null = null;

function rootAppearanceKey(): string {
  const r = document.documentElement;
  return `${r.getAttribute('data-theme')}|${r.getAttribute('data-shell-theme')}|${r.getAttribute('style')}`;
}

export function readWaveformSurferPalette(): WaveformSurferPalette {
  const key = typeof document === 'undefined' ? '' : rootAppearanceKey();
  if (surface?.key === key) return surface.palette;
  const palette = {
    waveColor: readVar('--zen-wf-wave', '#5a5a5f'),
    progressColor: readVar('--zen-wf-progress-played', '#a8a8ad'),
    cursorColor: readVar('--zen-wf-cursor', '#6a6a6f'),
  };
  surface = { key, palette };
  return palette;
}

export function defaultWaveformRulerCanvasPalette() {
  const text = readVar('--zen-text', '#37352f');
  const alpha = (a: number) => readVar(`--waveform-ruler-${a}`, withAlpha(text, a));
  return { minorTick: alpha(0.38), majorTick: alpha(0.62), label: alpha(0.72), labelActive: alpha(0.9) };
}

function withAlpha(color: string, a: number): string {
  const hex = /^#([0-9a-f]{6})$/i.exec(color.trim());
  if (hex) {
    const n = parseInt(hex[1]!, 16);
    return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${a})`;
  }
  const rgb = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/i.exec(color.trim());
  if (rgb) return `rgba(${rgb[1]}, ${rgb[2]}, ${rgb[3]}, ${a})`;
  return `rgba(55, 53, 47, ${a})`;
}
