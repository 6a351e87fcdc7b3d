// Mounts the launch update check with the application frame (inside the
// shell only) and gives the confirmation dialog's state.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { isShellRuntime } from '../config/env';
import { appUpdateLaunchStore, confirmAppUpdate, dismissAppUpdate, mountAppUpdateLaunchCheck } from '../services/appUpdateLaunchCheck';

export function useAppUpdateCheckOnLaunch() {
  useEffect(() => (isShellRuntime() ? mountAppUpdateLaunchCheck() : undefined), []);
  const s = useStore(appUpdateLaunchStore);
  return {
    open: s.dialogOpen,
    busy: s.busy,
    version: s.version,
    notes: s.notes,
    confirm: () => void confirmAppUpdate(),
    later: dismissAppUpdate,
  };
}
