// The editor's delivery features behind the toolbar: it follows the open
// dialog and the export requests of the editor dialogs store, mounts rule
// correction, stage B, delivery mode and the delivery export, and tells the
// toolbar whether each feature can run.
import { memo, useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { useLlmEnvStatus, useLlmSettingsRefreshSeq, type LlmEnvStatus } from '../../hooks/useLlmEnvStatus';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { SegmentDto } from '../../ipc/types/project';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useCommitCount } from '../../hooks/useCommitCount';
import { correctionRulesBlockReason, stageBBlockReasonBase } from '../../services/delivery/deliveryBlockReasons';
import { registerDeliveryModeTranscribeAction } from '../../services/delivery/deliveryModeChecklist';
import { hasRecordedProjectMetadata } from '../../services/export/exportDocxLayoutOptions';
import {
  isLlmConnectionVerified,
  isLlmRuntimeReady,
  isLocalLoopbackLlmConfig,
  llmConfigHint,
  readLlmRuntimeConfigFromStorage,
} from '../../services/llm/llmRuntimeStorage';
import { syncOnboardingExport } from '../../services/onboarding/onboardingProgress';
import { registerDeliveryModeAction } from '../../services/ui/activityFeed';
import { closeEditorDialog, editorDialogsStore, openEditorDialog, setEditorFeatureAvailability } from '../../stores/editorDialogsStore';
import { dispatchTranscriptPanelHighlight } from '../editor/core/transcriptEditorViewHandle';
import { graphemeIndexToCodeUnitOffset } from '../../services/text/grapheme';
import { CorrectionRulesPreviewDialog } from './CorrectionRulesPreviewDialog';
import { DeliveryExportDialog } from './DeliveryExportDialog';
import { DeliveryModeDialog } from './DeliveryModeDialog';
import { StageBDialog } from './StageBDialog';

/** Why stage B cannot run now, from the open file and the language-model status. */
export function resolveStageBBlockReason(base: string | null, llm: Pick<LlmEnvStatus, 'ready' | 'presentation'>): string | null {
  if (base) return base;
  const config = readLlmRuntimeConfigFromStorage();
  if (!isLlmRuntimeReady(config)) return llmConfigHint(config);
  if (isLocalLoopbackLlmConfig(config)) {
    return llm.ready ? null : (llm.presentation.blockReason ?? '本机 LLM 未就绪，请在「环境 → LLM 配置」完成检测与探测。');
  }
  if (llm.presentation.connectionStatus === 'keychain_missing') return '本地未找到 API 密钥，请在「环境 → LLM 配置」重新保存。';
  if (!isLlmConnectionVerified(config)) return '请在「环境 → LLM 配置」完成探测后再使用智能改稿。';
  return llm.ready ? null : (llm.presentation.blockReason ?? '云端 LLM 未就绪，请在「环境 → LLM 配置」完成探测。');
}

const NO_SEGMENTS: SegmentDto[] = [];

export const EditorDeliveryHost = memo(function EditorDeliveryHost({ controller: c }: { controller: ProjectControllerApi }) {
  useCommitCount('deliveryHost');
  const { exports, rules, stageB } = c.delivery;
  const open = useStore(editorDialogsStore, (s) => s.open);
  const exportRequest = useStore(editorDialogsStore, (s) => s.exportRequest);
  const rulesPhase = useStore(rules.store, (s) => s.dialog.phase);
  const stageBPhase = useStore(stageB.store, (s) => s.dialog.phase);
  const refreshSeq = useLlmSettingsRefreshSeq();
  const llm = useLlmEnvStatus(refreshSeq);
  // Only what the block reasons and the dialogs use: typing does not reach here while they are closed.
  const ws = useControllerState(
    c,
    (c) => ({
      busy: c.busy,
      transcribePreviewActive: c.transcribePreviewActive,
      rulesBlock: correctionRulesBlockReason(c),
      stageBBase: stageBBlockReasonBase(c),
      project: c.current,
    }),
    shallowEqual,
  );
  const segments = useControllerState(c, (c) => (open === 'deliveryMode' || open === 'docxDelivery' ? c.segments : NO_SEGMENTS));
  const { busy, transcribePreviewActive, rulesBlock } = ws;
  const stageBBlock = resolveStageBBlockReason(ws.stageBBase, llm);
  const stageBRunning = stageBPhase === 'loading';
  const stageBShown = stageBPhase === 'consent' || stageBPhase === 'preview' || stageBPhase === 'empty';
  const canOfferStageB = !busy && !transcribePreviewActive && stageBPhase === 'closed' && stageBBlock === null && llm.ready;

  useEffect(() => {
    setEditorFeatureAvailability('correctionRules', {
      enabled: rulesBlock === null && rulesPhase !== 'loading',
      running: rulesPhase === 'loading',
      offered: true,
      reason: rulesBlock,
    });
    setEditorFeatureAvailability('stageB', {
      enabled: !busy && !stageBRunning && !stageBShown,
      running: stageBRunning,
      offered: canOfferStageB,
      reason: stageBBlock,
    });
  }, [rulesBlock, rulesPhase, busy, stageBRunning, stageBShown, canOfferStageB, stageBBlock]);
  // Leaving the editor drops previews made for this file.
  useEffect(
    () => () => {
      rules.cancel();
      stageB.cancel();
      setEditorFeatureAvailability('correctionRules', null);
      setEditorFeatureAvailability('stageB', null);
    },
    [rules, stageB],
  );

  // A toolbar click opens the feature; the feature closing frees the slot.
  const stageBBlockRef = useRef(stageBBlock);
  stageBBlockRef.current = stageBBlock;
  const rulesTrigger = useRef<'manual' | 'postTranscribe'>('manual');
  useEffect(() => {
    if (open === 'correctionRules' && rules.store.getState().dialog.phase === 'closed') {
      if (correctionRulesBlockReason(c) !== null) closeEditorDialog('correctionRules');
      else void rules.open(rulesTrigger.current);
      rulesTrigger.current = 'manual';
    }
    if (open === 'stageB' && stageB.store.getState().dialog.phase === 'closed') {
      void stageB.offer(stageBBlockRef.current).then(() => {
        if (stageB.store.getState().dialog.phase === 'closed') closeEditorDialog('stageB');
      });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  useEffect(() => {
    if (rulesPhase === 'closed') closeEditorDialog('correctionRules');
  }, [rulesPhase]);
  useEffect(() => {
    if (stageBPhase === 'closed') closeEditorDialog('stageB');
  }, [stageBPhase]);

  const lastSeq = useRef(exportRequest?.seq ?? 0);
  useEffect(() => {
    if (!exportRequest || exportRequest.seq === lastSeq.current) return;
    lastSeq.current = exportRequest.seq;
    if (exportRequest.key === 'txt') void exports.exportTxt();
    else if (exportRequest.key === 'srt') void exports.exportSrt();
    else if (exportRequest.key === 'delivery_mode') openEditorDialog('deliveryMode');
    else openEditorDialog('docxDelivery');
  }, [exportRequest, exports]);

  useEffect(() => {
    const openWizard = () => {
      syncOnboardingExport();
      openEditorDialog('deliveryMode');
    };
    const releaseTranscribeAction = registerDeliveryModeTranscribeAction(openWizard);
    const releaseAction = registerDeliveryModeAction(openWizard);
    return () => {
      releaseTranscribeAction();
      releaseAction();
    };
  }, []);

  // The focused rule change is marked in the editor, in the text before the change.
  const rulesDialog = useStore(rules.store, (s) => s.dialog);
  const focusedChange = rulesDialog.phase === 'preview' ? (rulesDialog.changes.find((x) => x.segmentIdx === rulesDialog.focusedSegmentIdx) ?? null) : null;
  useEffect(() => {
    const h = focusedChange?.beforeHighlights[0];
    if (!focusedChange || !h) {
      dispatchTranscriptPanelHighlight(null);
      return;
    }
    const t = focusedChange.beforeText;
    dispatchTranscriptPanelHighlight({
      segmentIdx: focusedChange.segmentIdx,
      charStart: graphemeIndexToCodeUnitOffset(t, h.startG),
      charEnd: graphemeIndexToCodeUnitOffset(t, h.endG),
    });
  }, [focusedChange]);
  useEffect(() => () => void dispatchTranscriptPanelHighlight(null), []);

  const focusSegment = (idx: number) => c.selectSegmentFromList(idx);
  const metadata = ws.project;
  return (
    <>
      <CorrectionRulesPreviewDialog rules={rules} busy={busy} onFocusSegment={focusSegment} />
      <StageBDialog stageB={stageB} busy={busy} onFocusSegment={focusSegment} />
      <DeliveryModeDialog
        open={open === 'deliveryMode'}
        busy={busy}
        segments={segments}
        projectName={metadata?.name ?? ''}
        hasRecordedMetadata={hasRecordedProjectMetadata(metadata)}
        canApplyCorrectionRules={rulesBlock === null}
        correctionRulesBlockReason={rulesBlock}
        onOpenPostTranscribeRules={() => {
          rulesTrigger.current = 'postTranscribe';
          openEditorDialog('correctionRules');
        }}
        canOfferPostTranscribeStageB={canOfferStageB}
        postTranscribeStageBBlockReason={stageBBlock}
        onOpenPostTranscribeStageB={() => openEditorDialog('stageB')}
        onClose={() => closeEditorDialog('deliveryMode')}
        onContinueToExport={() => {
          syncOnboardingExport();
          openEditorDialog('docxDelivery');
        }}
      />
      <DeliveryExportDialog
        open={open === 'docxDelivery'}
        busy={busy}
        segments={segments}
        projectMetadata={metadata}
        llmStatusRefreshSeq={refreshSeq}
        onOpenLlmSettings={() => c.openSettings('llm')}
        onClose={() => closeEditorDialog('docxDelivery')}
        onExport={(choice) => {
          closeEditorDialog('docxDelivery');
          void exports.exportDeliveryDocx(choice);
        }}
      />
    </>
  );
});
