import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { readCspScopeRules } from '../../utils/cspNonceStyleRegistry';
import { maskIconRules } from './maskIcons';
import { PRODUCT_ICONS, PRODUCT_MASK_ICONS } from './productIcons';
import { PRODUCT_MASK_ICON_CLASS, ProductMaskIcon } from './ProductMaskIcon';

describe('product icons', () => {
  it('gives every capability its own shape', () => {
    const sets: unknown[][] = [Object.values(PRODUCT_ICONS), Object.values(PRODUCT_MASK_ICONS)];
    for (const set of sets) expect(new Set(set).size).toBe(set.length);
  });

  it('draws a mask icon as one hidden element sized by class, with the set\'s rules in the page', () => {
    const markup = renderToStaticMarkup(<ProductMaskIcon name="settingsLocalAsr" size={18} className="env-nav__icon" />);
    expect(markup).toBe(`<span class="mask-icon ${PRODUCT_MASK_ICON_CLASS}--settingsLocalAsr mask-icon--s18 env-nav__icon" aria-hidden="true"></span>`);
    expect(readCspScopeRules(`mask-icons-${PRODUCT_MASK_ICON_CLASS}`)).toBe(maskIconRules(PRODUCT_MASK_ICON_CLASS, PRODUCT_MASK_ICONS));
  });
});
