// Keeps the environment capability snapshot fresh for the workspace: once at
// start, when another project opens, and when the window regains focus.
import { useEffect, useRef } from 'react';
import { isShellRuntime } from '../config/env';
import {
  noteCapabilityProjectChange,
  noteCapabilityWindowFocus,
  scheduleAppInitCapabilityRefresh,
  type EnvironmentCapabilityDeps,
} from '../services/environment/environmentCapability';

export function useEnvironmentCapabilitySync(currentProjectId: string | null, deps?: EnvironmentCapabilityDeps): void {
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const inShell = isShellRuntime();

  useEffect(() => {
    if (!inShell) return undefined;
    scheduleAppInitCapabilityRefresh(depsRef.current);
    const onFocus = () => noteCapabilityWindowFocus(depsRef.current);
    const onVisibility = () => {
      if (document.visibilityState === 'visible') onFocus();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [inShell]);

  useEffect(() => {
    if (inShell) noteCapabilityProjectChange(currentProjectId, depsRef.current);
  }, [inShell, currentProjectId]);
}
