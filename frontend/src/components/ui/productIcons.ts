// One icon shape per capability, so that no shape stands for two things.
import {
  createReactComponent,
  IconBook,
  IconBrain,
  IconCircleCheck,
  IconEye,
  IconFilePencil,
  IconHome,
  IconListCheck,
  IconMicrophone,
  IconNote,
  IconPencil,
  IconPlayerPause,
  IconPlayerPlay,
  IconReplace,
  IconRobot,
  IconRocket,
  IconShieldCheck,
  IconWand,
  type Icon,
  type IconNode,
} from '@tabler/icons-react';
import { __iconNode as adjustmentsHorizontal } from '@tabler/icons-react/icons/IconAdjustmentsHorizontal';
import { __iconNode as arrowsExchange } from '@tabler/icons-react/icons/IconArrowsExchange';
import { __iconNode as chartBar } from '@tabler/icons-react/icons/IconChartBar';
import { __iconNode as cloud } from '@tabler/icons-react/icons/IconCloud';
import { __iconNode as cpu } from '@tabler/icons-react/icons/IconCpu';
import { __iconNode as infoCircle } from '@tabler/icons-react/icons/IconInfoCircle';
import { __iconNode as keyboard } from '@tabler/icons-react/icons/IconKeyboard';
import { __iconNode as sparkles } from '@tabler/icons-react/icons/IconSparkles';

/**
 * An outline icon drawn as one path. Its strokes share one opaque colour, so
 * joined they draw the same; a view that mounts many icons at once (the
 * settings navigation) then makes and lays out a fraction of the elements.
 * An icon with anything but absolute paths stays as it is.
 */
export function singlePathIcon(name: string, displayName: string, node: IconNode): Icon {
  const ds = node.map(([tag, attrs]) => (tag === 'path' && Object.keys(attrs).every((k) => k === 'd' || k === 'key') && attrs.d?.startsWith('M') ? attrs.d : null));
  const joined: IconNode = ds.every((d) => d !== null) ? [['path', { d: ds.join(''), key: 'svg-0' }]] : node;
  return createReactComponent('outline', name, displayName, joined);
}

export const PRODUCT_ICONS = {
  // settings panel navigation
  settingsLocalAsr: singlePathIcon('cpu', 'IconCpu', cpu),
  settingsOnlineStt: singlePathIcon('cloud', 'IconCloud', cloud),
  settingsLlm: singlePathIcon('sparkles', 'IconSparkles', sparkles),
  settingsPreferences: singlePathIcon('adjustments-horizontal', 'IconAdjustmentsHorizontal', adjustmentsHorizontal),
  settingsShortcuts: singlePathIcon('keyboard', 'IconKeyboard', keyboard),
  settingsProfile: singlePathIcon('arrows-exchange', 'IconArrowsExchange', arrowsExchange),
  settingsQuality: singlePathIcon('chart-bar', 'IconChartBar', chartBar),
  settingsAbout: singlePathIcon('info-circle', 'IconInfoCircle', infoCircle),
  // sidebar navigation
  navHome: IconHome,
  navTranscribe: IconFilePencil,
  navGlossary: IconBook,
  // editor work bar
  workAutoTranscribe: IconMicrophone,
  workCorrectionRules: IconListCheck,
  workStageBProofread: IconWand,
  workFindReplace: IconReplace,
  // segment stages
  stageAutoTranscribe: IconRobot,
  stageAiRevised: IconBrain,
  stageManualTranscribe: IconPencil,
  stageFirstProof: IconEye,
  stageFinalized: IconCircleCheck,
  // playback, jobs, quality, notes
  play: IconPlayerPlay,
  pause: IconPlayerPause,
  runJob: IconRocket,
  qualityGate: IconShieldCheck,
  segmentNote: IconNote,
} as const satisfies Record<string, Icon>;

export type ProductCapability = keyof typeof PRODUCT_ICONS;

/** The stroke width of every icon (sizes are the style sheet's --icon-sm/md/lg). */
export const ICON_STROKE = 2;
