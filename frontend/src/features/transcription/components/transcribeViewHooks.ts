// What the transcription views follow: the run store, the ASR presentation
// (the last ready one while a run keeps the companion busy) and the online
// engine's stored status.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { type AsrEnvPresentation, stableAsrPresentation } from '../../localAsr';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { readOnlineSttEnvPresentation, type OnlineSttEnvPresentation } from '../services/onlineSttEnvStatus';
import { STT_CONNECTION_VERIFIED_EVENT, STT_ONLINE_RUNTIME_CHANGED_EVENT } from '../services/sttOnlineSecrets';
import { isTranscribeBusy } from '../../../services/closeGateDecision';
import { useControllerState } from '../../../hooks/useControllerState';

export function useTranscribeRun(c: ProjectControllerApi) {
  return useStore(c.transcription.store);
}

export function useAsrPresentation(c: ProjectControllerApi): AsrEnvPresentation {
  useStore(c.asrSetup.presentation, (s) => s.presentation);
  const transcribing = useControllerState(c, (c) => isTranscribeBusy(c.busy, c.busyReason));
  return stableAsrPresentation(c.asrSetup.presentation, transcribing);
}

/** The stored online configuration's status; follows the settings' events. */
export function useOnlineSttPresentation(): OnlineSttEnvPresentation {
  const [p, setP] = useState(() => readOnlineSttEnvPresentation());
  useEffect(() => {
    const update = () => setP(readOnlineSttEnvPresentation());
    window.addEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, update);
    window.addEventListener(STT_CONNECTION_VERIFIED_EVENT, update);
    return () => {
      window.removeEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, update);
      window.removeEventListener(STT_CONNECTION_VERIFIED_EVENT, update);
    };
  }, []);
  return p;
}
