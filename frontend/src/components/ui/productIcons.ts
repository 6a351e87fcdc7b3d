// One icon shape per capability, so that no shape stands for two things.
import {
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
} from '@tabler/icons-react';
import { __iconNode as adjustmentsHorizontal } from '@tabler/icons-react/icons/IconAdjustmentsHorizontal';
import { __iconNode as arrowsExchange } from '@tabler/icons-react/icons/IconArrowsExchange';
import { __iconNode as chartBar } from '@tabler/icons-react/icons/IconChartBar';
import { __iconNode as chevronDown } from '@tabler/icons-react/icons/IconChevronDown';
import { __iconNode as cloud } from '@tabler/icons-react/icons/IconCloud';
import { __iconNode as cpu } from '@tabler/icons-react/icons/IconCpu';
import { __iconNode as infoCircle } from '@tabler/icons-react/icons/IconInfoCircle';
import { __iconNode as keyboard } from '@tabler/icons-react/icons/IconKeyboard';
import { __iconNode as sparkles } from '@tabler/icons-react/icons/IconSparkles';
import { __iconNode as x } from '@tabler/icons-react/icons/IconX';
import type { IconNode } from './maskIcons';

/**
 * Icons of views that mount many at once and open often (the settings
 * navigation, every panel's close button, every select), drawn as one
 * mask-painted element each (`ProductMaskIcon`).
 */
export const PRODUCT_MASK_ICONS = {
  // settings panel navigation
  settingsLocalAsr: cpu,
  settingsOnlineStt: cloud,
  settingsLlm: sparkles,
  settingsPreferences: adjustmentsHorizontal,
  settingsShortcuts: keyboard,
  settingsProfile: arrowsExchange,
  settingsQuality: chartBar,
  settingsAbout: infoCircle,
  // panel and select chrome
  panelClose: x,
  selectExpand: chevronDown,
} as const satisfies Record<string, IconNode>;

export type ProductMaskIconName = keyof typeof PRODUCT_MASK_ICONS;

export const PRODUCT_ICONS = {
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
