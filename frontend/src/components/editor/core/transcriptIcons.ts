// The product's icons for the editor's gutters and widgets, which live
// outside React: every visible row carries icons, so each is one mask-painted
// element (see maskIcons).
import { __iconNode as brain } from '@tabler/icons-react/icons/IconBrain';
import { __iconNode as circleCheck } from '@tabler/icons-react/icons/IconCircleCheck';
import { __iconNode as eye } from '@tabler/icons-react/icons/IconEye';
import { __iconNode as note } from '@tabler/icons-react/icons/IconNote';
import { __iconNode as pencil } from '@tabler/icons-react/icons/IconPencil';
import { __iconNode as playerPause } from '@tabler/icons-react/icons/IconPlayerPause';
import { __iconNode as playerPlay } from '@tabler/icons-react/icons/IconPlayerPlay';
import { __iconNode as robot } from '@tabler/icons-react/icons/IconRobot';
import type { SegmentTextStage } from '../../../ipc/types/project';
import { maskIconClassName, type IconNode, type MaskIconSize } from '../../ui/maskIcons';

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

/** The sizes the editor's icons come in. */
export type TranscriptIconSize = Extract<MaskIconSize, 12 | 14>;

export const TRANSCRIPT_ICON_CLASS = 'cm-transcript-icon';

export function buildTranscriptIcon(name: TranscriptIconName, sizePx: TranscriptIconSize): HTMLElement {
  const el = document.createElement('span');
  el.className = maskIconClassName(TRANSCRIPT_ICON_CLASS, TRANSCRIPT_ICONS, name, sizePx);
  el.setAttribute('aria-hidden', 'true');
  return el;
}
