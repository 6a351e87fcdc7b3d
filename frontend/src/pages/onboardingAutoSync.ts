// Ticks the onboarding steps the workspace reaches by itself: a ready
// transcription engine, an open file with audio, recorded metadata.
import { syncOnboardingAsrReady, syncOnboardingMetadata, syncOnboardingProjectAudio } from '../services/onboarding/onboardingProgress';
import { resolveEffectiveTranscribeSource, resolveTranscribeEnvReady, type TranscribeJobController } from '../features/transcription';
import type { LocalAsrController } from '../features/localAsr';
import type { WorkspaceContext } from './workspaceCore';

export function createOnboardingAutoSync(deps: { ctx: WorkspaceContext; asr: LocalAsrController; transcribe: TranscribeJobController }) {
  const { ctx, asr, transcribe } = deps;
  const check = () => {
    const online = transcribe.store.getState().onlineTranscribeReady;
    const source = resolveEffectiveTranscribeSource(online);
    syncOnboardingAsrReady(resolveTranscribeEnvReady(source, online, asr.presentation.getState().presentation.chipOk));
    const s = ctx.get();
    syncOnboardingProjectAudio(!!s.current && !!s.currentFileId && !!s.audioSrc);
    const p = s.current;
    syncOnboardingMetadata(!!p && [p.narrator, p.recorded_at, p.location, p.subject, p.transcriber].some((v) => typeof v === 'string' && v.trim() !== ''));
  };
  return {
    mount(): () => void {
      const subs = [
        asr.presentation.subscribe(check),
        transcribe.store.subscribe((s, prev) => {
          if (s.onlineTranscribeReady !== prev.onlineTranscribeReady || s.transcribeSource !== prev.transcribeSource) check();
        }),
        ctx.store.subscribe((s, prev) => {
          if (s.current !== prev.current || s.currentFileId !== prev.currentFileId || s.audioSrc !== prev.audioSrc) check();
        }),
      ];
      check();
      return () => {
        for (const u of subs) u();
      };
    },
  };
}
