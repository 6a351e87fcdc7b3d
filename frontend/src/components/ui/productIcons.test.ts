import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { IconCpu } from '@tabler/icons-react';
import { __iconNode as cpu } from '@tabler/icons-react/icons/IconCpu';
import { PRODUCT_ICONS, singlePathIcon } from './productIcons';

const paths = (markup: string) => [...markup.matchAll(/<path d="([^"]*)"/g)].map((m) => m[1]);
const shapes = (markup: string) => [...markup.matchAll(/<(path|circle|rect|line)\b/g)].length;

describe('product icons', () => {
  it('gives every capability its own shape', () => {
    const shapes = Object.values(PRODUCT_ICONS);
    expect(new Set(shapes).size).toBe(shapes.length);
  });

  it('draws an outline icon as one path holding all its strokes, on the same svg', () => {
    const original = renderToStaticMarkup(createElement(IconCpu, { size: 18, stroke: 2, className: 'x' }));
    const joined = renderToStaticMarkup(createElement(singlePathIcon('cpu', 'IconCpu', cpu), { size: 18, stroke: 2, className: 'x' }));
    expect(paths(joined)).toEqual([paths(original).join('')]);
    expect(joined.replace(/<path[^>]*>(<\/path>)?/g, '')).toBe(original.replace(/<path[^>]*>(<\/path>)?/g, ''));
  });

  it('keeps an icon with other elements or relative starts as it is', () => {
    for (const node of [
      [['circle', { cx: '12', cy: '12', r: '3', key: 'svg-0' }], ['path', { d: 'M1 1h2', key: 'svg-1' }]],
      [['path', { d: 'M1 1h2', key: 'svg-0' }], ['path', { d: 'm1 1h2', key: 'svg-1' }]],
    ] as const) {
      const markup = renderToStaticMarkup(createElement(singlePathIcon('t', 'T', node.map(([t, a]) => [t, { ...a }]))));
      expect(shapes(markup)).toBe(2);
    }
  });
});
