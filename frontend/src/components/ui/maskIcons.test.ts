// Mask icons: each icon's rule carries a well-formed SVG of all its shapes.
import { describe, expect, it } from 'vitest';
import { TRANSCRIPT_ICON_CLASS, TRANSCRIPT_ICONS } from '../editor/core/transcriptIcons';
import { maskIconRules, type IconNode } from './maskIcons';
import { PRODUCT_MASK_ICONS } from './productIcons';
import { PRODUCT_MASK_ICON_CLASS } from './ProductMaskIcon';

const maskSvgOf = (rules: string, selector: string): Document => {
  const rule = rules.split('\n').find((r) => r.startsWith(`${selector}{`));
  const url = /mask-image:url\("data:image\/svg\+xml,([^"]*)"\)/.exec(rule ?? '')?.[1];
  expect(url, selector).toBeDefined();
  return new DOMParser().parseFromString(decodeURIComponent(url!), 'image/svg+xml');
};

describe('mask icons', () => {
  it.each([
    ['transcript', TRANSCRIPT_ICON_CLASS, TRANSCRIPT_ICONS],
    ['product', PRODUCT_MASK_ICON_CLASS, PRODUCT_MASK_ICONS],
  ] as Array<[string, string, Record<string, IconNode>]>)('gives every %s icon a mask of an SVG document holding each of its shapes', (_, prefix, icons) => {
    const rules = maskIconRules(prefix, icons);
    for (const [name, node] of Object.entries(icons)) {
      const svg = maskSvgOf(rules, `.${prefix}--${name}`);
      expect(svg.getElementsByTagName('parsererror')).toHaveLength(0);
      expect(svg.documentElement.getAttribute('viewBox')).toBe('0 0 24 24');
      const shapes = [...svg.documentElement.children].map((e) => [e.tagName, Object.fromEntries([...e.attributes].map((a) => [a.name, a.value]))]);
      const expected = node.map(([tag, attrs]) => [tag, Object.fromEntries(Object.entries(attrs).filter(([k]) => k !== 'key').map(([k, v]) => [k, String(v)]))]);
      expect(shapes, name).toEqual(expected);
    }
  });

  it('escapes attribute text so that a shape cannot end the SVG document', () => {
    const svg = maskSvgOf(maskIconRules('t', { odd: [['path', { d: 'M1 1"/><script/>', key: 'svg-0' }]] }), '.t--odd');
    expect(svg.getElementsByTagName('parsererror')).toHaveLength(0);
    expect(svg.getElementsByTagName('script')).toHaveLength(0);
    expect(svg.documentElement.firstElementChild?.getAttribute('d')).toBe('M1 1"/><script/>');
  });
});
