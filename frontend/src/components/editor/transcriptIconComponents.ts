// The stage icons as React components, the same shapes the gutter draws.
import { PRODUCT_ICONS } from '../ui/productIcons';
import type { SegmentTextStage } from '../../ipc/types/project';

export const TRANSCRIPT_ICON_COMPONENTS = {
  auto_transcribe: PRODUCT_ICONS.stageAutoTranscribe,
  ai_revised: PRODUCT_ICONS.stageAiRevised,
  manual_transcribe: PRODUCT_ICONS.stageManualTranscribe,
  first_proof: PRODUCT_ICONS.stageFirstProof,
  finalized: PRODUCT_ICONS.stageFinalized,
} satisfies Record<SegmentTextStage, unknown>;
