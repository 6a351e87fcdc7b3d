// The product's icons for the editor's gutters and widgets, which live
// outside React. Each icon is one element painted with its SVG as a CSS
// mask in the text colour: every visible row carries icons, and an inline
// SVG is a dozen elements (and SVG layout and paint) per icon, which made
// up half of a freshly opened transcript's DOM.
import { __iconNode as brain } from '@tabler/icons-react/icons/IconBrain';
import { __iconNode as circleCheck } from '@tabler/icons-react/icons/IconCircleCheck';
import { __iconNode as eye } from '@tabler/icons-react/icons/IconEye';
import { __iconNode as note } from '@tabler/icons-react/icons/IconNote';
import { __iconNode as pencil } from '@tabler/icons-react/icons/IconPencil';
import { __iconNode as playerPause } from '@tabler/icons-react/icons/IconPlayerPause';
import { __iconNode as playerPlay } from '@tabler/icons-react/icons/IconPlayerPlay';
import { __iconNode as robot } from '@tabler/icons-react/icons/IconRobot';
import type { SegmentTextStage } from '../../../ipc/types/project';
import { upsertCspScopeRules } from '../../../utils/cspNonceStyleRegistry';

type IconNode = readonly (readonly [string, Record<string, string | number>])[];

export const TRANSCRIPT_ICONS = {
  auto_transcribe: robot,
  ai_revised: brain,
  manual_transcribe: pencil,
  first_proof: eye,
  finalized: circleCheck,
  note,
  play: playerPlay,
  pause: playerPause,
} satisfies Record<SegmentTextStage | 'note' | 'play' | 'pause', IconNode>;

export type TranscriptIconName = keyof typeof TRANSCRIPT_ICONS;

/** The sizes the editor's style sheet has classes for. */
export type TranscriptIconSize = 12 | 14;

export const TRANSCRIPT_ICON_CLASS = 'cm-transcript-icon';
const ICON_RULES_SCOPE = 'transcript-icons';

const escapeAttr = (v: string) => v.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

/** The icon as a stand-alone SVG document, stroked in black (a mask reads its alpha only). */
export function transcriptIconSvgMarkup(node: IconNode): string {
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

/** One rule per icon, giving its class the icon's mask image. */
export function transcriptIconRules(): string {
  return Object.entries(TRANSCRIPT_ICONS)
    .map(([name, node]) => {
      const url = `url("data:image/svg+xml,${encodeURIComponent(transcriptIconSvgMarkup(node))}")`;
      return `.${TRANSCRIPT_ICON_CLASS}--${name}{-webkit-mask-image:${url};mask-image:${url}}`;
    })
    .join('\n');
}

let rulesWritten = false;

export function buildTranscriptIcon(name: TranscriptIconName, sizePx: TranscriptIconSize): HTMLElement {
  if (!rulesWritten) {
    rulesWritten = true;
    upsertCspScopeRules(ICON_RULES_SCOPE, transcriptIconRules());
  }
  const el = document.createElement('span');
  el.className = `${TRANSCRIPT_ICON_CLASS} ${TRANSCRIPT_ICON_CLASS}--${name} ${TRANSCRIPT_ICON_CLASS}--s${sizePx}`;
  el.setAttribute('aria-hidden', 'true');
  return el;
}
