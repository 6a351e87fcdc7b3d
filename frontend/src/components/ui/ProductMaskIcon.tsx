// A product icon as one element painted with its mask (see maskIcons).
import { ensureMaskIconRules, MASK_ICON_CLASS, type MaskIconSize } from './maskIcons';
import { PRODUCT_MASK_ICONS, type ProductMaskIconName } from './productIcons';

export const PRODUCT_MASK_ICON_CLASS = 'product-icon';

export function ProductMaskIcon({ name, size, className }: { name: ProductMaskIconName; size: MaskIconSize; className?: string }) {
  // Idempotent: the rules are written once per page life, before the first icon paints.
  ensureMaskIconRules(PRODUCT_MASK_ICON_CLASS, PRODUCT_MASK_ICONS);
  const base = `${MASK_ICON_CLASS} ${PRODUCT_MASK_ICON_CLASS}--${name} ${MASK_ICON_CLASS}--s${size}`;
  return <span className={className ? `${base} ${className}` : base} aria-hidden="true" />;
}
