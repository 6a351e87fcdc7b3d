// The stored onboarding progress, re-read on every change event.
import { useCallback, useEffect, useState } from 'react';
import {
  dismissOnboardingChecklist,
  ONBOARDING_PROGRESS_CHANGED_EVENT,
  readOnboardingProgress,
  restoreOnboardingChecklist,
  type OnboardingProgress,
} from '../../services/onboarding/onboardingProgress';

export interface OnboardingChecklistController {
  progress: OnboardingProgress;
  visible: boolean;
  dismiss(): void;
  restore(): void;
  refresh(): void;
}

export function useOnboardingChecklistController(): OnboardingChecklistController {
  const [progress, setProgress] = useState(readOnboardingProgress);
  const refresh = useCallback(() => setProgress(readOnboardingProgress()), []);
  useEffect(() => {
    window.addEventListener(ONBOARDING_PROGRESS_CHANGED_EVENT, refresh);
    return () => window.removeEventListener(ONBOARDING_PROGRESS_CHANGED_EVENT, refresh);
  }, [refresh]);
  return {
    progress,
    visible: !progress.dismissed,
    dismiss: () => setProgress(dismissOnboardingChecklist()),
    restore: () => setProgress(restoreOnboardingChecklist()),
    refresh,
  };
}
