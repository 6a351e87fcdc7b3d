// Icons painted as one element each: the icon's SVG as a CSS mask in the
// text colour. An inline SVG is a dozen elements with SVG layout and paint
// per icon, which views that make many at once (the editor's rows, the
// settings navigation) pay again every time they open.
import { upsertCspScopeRules } from '../../utils/cspNonceStyleRegistry';

/** An icon's shapes as Tabler gives them (`__iconNode`). */
export type IconNode = readonly (readonly [string, Readonly<Record<string, string | number>>])[];

/** The base class; `mask-icon--s{px}` gives the size. */
export const MASK_ICON_CLASS = 'mask-icon';

/** The sizes the style sheet has classes for. */
export type MaskIconSize = 12 | 14 | 16 | 18;

const escapeAttr = (v: string) => v.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

/** The icon as a stand-alone SVG document, stroked in black (a mask reads its alpha only). */
export function iconSvgMarkup(node: IconNode): string {
  const body = node
    .map(([tag, attrs]) => {
      const a = Object.entries(attrs)
        .filter(([k]) => k !== 'key')
        .map(([k, v]) => ` ${k}="${escapeAttr(String(v))}"`)
        .join('');
      return `<${tag}${a}/>`;
    })
    .join('');
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" ' +
    `stroke-linecap="round" stroke-linejoin="round">${body}</svg>`
  );
}

/** One rule per icon, giving the class `{prefix}--{name}` the icon's mask image. */
export function maskIconRules(prefix: string, icons: Readonly<Record<string, IconNode>>): string {
  return Object.entries(icons)
    .map(([name, node]) => {
      const url = `url("data:image/svg+xml,${encodeURIComponent(iconSvgMarkup(node))}")`;
      return `.${prefix}--${name}{-webkit-mask-image:${url};mask-image:${url}}`;
    })
    .join('\n');
}

const written = new Set<string>();

/**
 * Writes a set's rules into the page once per page life: the scope's text
 * would otherwise be rebuilt (a data URL per icon) at every icon made.
 */
export function ensureMaskIconRules(prefix: string, icons: Readonly<Record<string, IconNode>>): void {
  if (written.has(prefix)) return;
  written.add(prefix);
  upsertCspScopeRules(`mask-icons-${prefix}`, maskIconRules(prefix, icons));
}

/** The classes of one icon of a set, its rules written first (`ensureMaskIconRules`). */
export function maskIconClassName<I extends Readonly<Record<string, IconNode>>>(
  prefix: string,
  icons: I,
  name: keyof I & string,
  size: MaskIconSize,
): string {
  ensureMaskIconRules(prefix, icons);
  return `${MASK_ICON_CLASS} ${prefix}--${name} ${MASK_ICON_CLASS}--s${size}`;
}
