// The brand mark on the primary colour beside the word mark and tagline.
import { BrandMark } from './BrandMark';

export type BrandLockupSize = 'sidebar' | 'about';

export const BRAND_WORD_MARK = 'Velto';
export const BRAND_TAGLINE = '音频转录与校对平台';

export function BrandLockup({ size }: { size: BrandLockupSize }) {
  const markPx = size === 'sidebar' ? 26 : 40;
  return (
    <div className={`brand-lockup brand-lockup--${size}`}>
      <span className="brand-lockup__tile">
        <BrandMark size={markPx} variant="onPrimary" />
      </span>
      <div className="brand-lockup__text">
        {size === 'sidebar' ? (
          <h1 className="brand-lockup__name">{BRAND_WORD_MARK}</h1>
        ) : (
          <p className="brand-lockup__name">{BRAND_WORD_MARK}</p>
        )}
        <p className="brand-lockup__tagline">{BRAND_TAGLINE}</p>
      </div>
    </div>
  );
}
