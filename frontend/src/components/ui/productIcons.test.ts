import { describe, expect, it } from 'vitest';
import { PRODUCT_ICONS } from './productIcons';

describe('product icons', () => {
  it('gives every capability its own shape', () => {
    const shapes = Object.values(PRODUCT_ICONS);
    expect(new Set(shapes).size).toBe(shapes.length);
  });
});
