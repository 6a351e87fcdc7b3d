// The brand mark: decorative, not draggable, in two variants.
import markOnPrimary from '../assets/brand/mark-ve-on-primary.svg';
import markStandard from '../assets/brand/mark-ve-standard.svg';

export type BrandMarkVariant = 'standard' | 'onPrimary';

export interface BrandMarkProps {
  size?: number;
  variant?: BrandMarkVariant;
  className?: string;
}

export function BrandMark({ size = 18, variant = 'standard', className }: BrandMarkProps) {
  return (
    <img
      src={variant === 'onPrimary' ? markOnPrimary : markStandard}
      alt=""
      aria-hidden="true"
      draggable={false}
      width={size}
      height={size}
      className={className ? `brand-mark ${className}` : 'brand-mark'}
    />
  );
}
