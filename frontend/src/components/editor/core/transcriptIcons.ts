// The product's icons as plain SVG elements for the editor's gutters and
// widgets, which live outside React.
import { __iconNode as brain } from '@tabler/icons-react/icons/IconBrain';
import { __iconNode as circleCheck } from '@tabler/icons-react/icons/IconCircleCheck';
import { __iconNode as eye } from '@tabler/icons-react/icons/IconEye';
import { __iconNode as note } from '@tabler/icons-react/icons/IconNote';
import { __iconNode as pencil } from '@tabler/icons-react/icons/IconPencil';
import { __iconNode as playerPause } from '@tabler/icons-react/icons/IconPlayerPause';
import { __iconNode as playerPlay } from '@tabler/icons-react/icons/IconPlayerPlay';
import { __iconNode as robot } from '@tabler/icons-react/icons/IconRobot';
import type { SegmentTextStage } from '../../../ipc/types/project';

type IconNode = readonly (readonly [string, Record<string, string | number>])[];

const SVG_NS = 'http://www.w3.org/2000/svg';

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

// Built once per icon, size and class, then cloned: every visible row gets
// several icons, and a clone is much cheaper than attribute-by-attribute
// construction.
const templates = new Map<IconNode, Map<string, SVGSVGElement>>();

export function buildIconSvg(node: IconNode, sizePx: number, className = ''): SVGSVGElement {
  let bySize = templates.get(node);
  if (!bySize) {
    bySize = new Map();
    templates.set(node, bySize);
  }
  const key = `${sizePx}|${className}`;
  let template = bySize.get(key);
  if (!template || template.ownerDocument !== document) {
    template = createIconSvg(node, sizePx, className);
    bySize.set(key, template);
  }
  return template.cloneNode(true) as SVGSVGElement;
}

function createIconSvg(node: IconNode, sizePx: number, className: string): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', String(sizePx));
  svg.setAttribute('height', String(sizePx));
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '2');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  svg.setAttribute('aria-hidden', 'true');
  if (className) svg.setAttribute('class', className);
  for (const [tag, attrs] of node) {
    const el = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs)) if (k !== 'key') el.setAttribute(k, String(v));
    svg.appendChild(el);
  }
  return svg;
}
