// The editor's delivery tools of one workspace: rule correction, stage-B
// proofreading and the exports, sharing the write-back path and the
// onboarding export tick.
import { syncOnboardingExport } from '../services/onboarding/onboardingProgress';
import type { ContentBundles, DeliveryTools } from '../contracts/delivery';
import type { TranscribeJobController } from '../features/transcription';
import { createCorrectionRulesController } from './correctionRulesController';
import { createExportController } from './exportController';
import type { SegmentEditing } from './segmentEditing';
import { createStageBController } from './stageBController';
import type { WorkspaceContext } from './workspaceCore';

export function createDeliveryTools(o: {
  ctx: WorkspaceContext;
  editing: SegmentEditing;
  transcribe: TranscribeJobController;
  bundles: ContentBundles;
}): DeliveryTools {
  const { ctx, editing } = o;
  const writeBack = {
    ctx,
    flushSegmentTextDrafts: () => void editing.mutations.flushTranscriptTextProjection(),
    pushUndo: () => editing.undo.pushUndo(),
    publishTextBulk: (list: Parameters<typeof editing.publish.publishTextBulk>[0]) => void editing.publish.publishTextBulk(list),
    saveSegments: (options: Parameters<typeof editing.save.saveSegments>[0]) => editing.save.saveSegments(options),
  };
  // A bundle export ticks the checklist's export step as a delivered file does.
  o.bundles.setOnExported(syncOnboardingExport);
  return {
    exports: createExportController({ ctx, flushSegmentTextDrafts: writeBack.flushSegmentTextDrafts }),
    rules: createCorrectionRulesController({ ...writeBack, transcribeWarnings: () => o.transcribe.store.getState().transcribeWarnings ?? [] }),
    stageB: createStageBController(writeBack),
  };
}
