// One icon shape per capability, so that no shape stands for two things.
import {
  IconAdjustmentsHorizontal,
  IconArrowsExchange,
  IconBook,
  IconBrain,
  IconChartBar,
  IconCircleCheck,
  IconCloud,
  IconCpu,
  IconEye,
  IconFilePencil,
  IconHome,
  IconInfoCircle,
  IconKeyboard,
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
  IconSparkles,
  IconWand,
  type Icon,
} from '@tabler/icons-react';

export const PRODUCT_ICONS = {
  // settings panel navigation
  settingsLocalAsr: IconCpu,
  settingsOnlineStt: IconCloud,
  settingsLlm: IconSparkles,
  settingsPreferences: IconAdjustmentsHorizontal,
  settingsShortcuts: IconKeyboard,
  settingsProfile: IconArrowsExchange,
  settingsQuality: IconChartBar,
  settingsAbout: IconInfoCircle,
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
