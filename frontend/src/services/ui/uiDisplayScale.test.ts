import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applyUiDisplayScale,
  formatUiDisplayScaleLabel,
  initUiDisplayScale,
  scaleUiPanelPx,
  snapUiDisplayScale,
  subscribeUiDisplayScale,
} from './uiDisplayScale';

describe('snapUiDisplayScale', () => {
  it.each<[unknown, number]>([
    [undefined, 1],
    [null, 1],
    ['', 1],
    ['   ', 1],
    ['abc', 1],
    ['1.2x', 1],
    ['NaN', 1],
    ['1', 1],
    ['1.1', 1.1],
    ['1.25', 1.25],
    ['1.5', 1.5],
    ['1.2', 1.25], // 0.05 from 1.25 against 0.1 from 1.1
    ['1.05', 1], // equally near 1 and 1.1: the first wins
    ['1.175', 1.1], // equally near 1.1 and 1.25
    ['1.375', 1.25], // equally near 1.25 and 1.5
    ['1.38', 1.5],
    ['0.5', 1],
    ['3', 1.5],
    [' 1.25 ', 1.25],
    [1.12, 1.1],
    [{}, 1],
  ])('%s → %s', (input, expected) => {
    expect(snapUiDisplayScale(input)).toBe(expected);
  });
});

describe('display scale on the root', () => {
  beforeEach(() => {
    localStorage.clear();
    applyUiDisplayScale(1);
  });

  it('sets data-ui-scale except at 1, stores and notifies', () => {
    const seen = vi.fn();
    const stop = subscribeUiDisplayScale(seen);
    applyUiDisplayScale('1.2');
    expect(document.documentElement.getAttribute('data-ui-scale')).toBe('1.25');
    expect(localStorage.getItem('velto.ui-scale.v1')).toBe('1.25');
    expect(scaleUiPanelPx(400)).toBe(500);
    applyUiDisplayScale(1);
    expect(document.documentElement.hasAttribute('data-ui-scale')).toBe(false);
    expect(seen.mock.calls.map((c) => c[0])).toEqual([1.25, 1]);
    stop();
  });

  it('reads the stored value at start-up', () => {
    localStorage.setItem('velto.ui-scale.v1', '1.5');
    initUiDisplayScale();
    expect(document.documentElement.getAttribute('data-ui-scale')).toBe('1.5');
    expect(scaleUiPanelPx(333)).toBe(500);
  });

  it.each([
    [1, '100%'],
    [1.1, '110%'],
    [1.25, '125%'],
    [1.5, '150%'],
  ])('labels %s as %s', (v, label) => {
    expect(formatUiDisplayScaleLabel(v)).toBe(label);
  });
});
