// A product icon as one element painted with its mask (see maskIcons).
import { maskIconClassName, type MaskIconSize } from './maskIcons';
import { PRODUCT_MASK_ICONS, type ProductMaskIconName } from './productIcons';

export const PRODUCT_MASK_ICON_CLASS = 'product-icon';

export function ProductMaskIcon({ name, size, className }: { name: ProductMaskIconName; size: MaskIconSize; className?: string }) {
  const base = maskIconClassName(PRODUCT_MASK_ICON_CLASS, PRODUCT_MASK_ICONS, name, size);
  return <span className={className ? `${base} ${className}` : base} aria-hidden="true" />;
}
